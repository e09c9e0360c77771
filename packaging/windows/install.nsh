; "Open with" for workbooks: the installed program starts on the file chosen, as the Linux
; desktop entry does (datacheck --ask %f).
WriteRegStr SHCTX "Software\Classes\datacheck.workbook" "" "datacheck"
WriteRegStr SHCTX "Software\Classes\datacheck.workbook\DefaultIcon" "" "$INSTDIR\datacheck.exe,0"
WriteRegStr SHCTX "Software\Classes\datacheck.workbook\shell\open\command" "" '"$INSTDIR\datacheck.exe" --ask "%1"'
WriteRegStr SHCTX "Software\Classes\Applications\datacheck.exe" "FriendlyAppName" "datacheck"
WriteRegStr SHCTX "Software\Classes\Applications\datacheck.exe\shell\open\command" "" '"$INSTDIR\datacheck.exe" --ask "%1"'
!macro DATACHECK_OPEN_WITH extension
  WriteRegStr SHCTX "Software\Classes\${extension}\OpenWithProgids" "datacheck.workbook" ""
  WriteRegStr SHCTX "Software\Classes\Applications\datacheck.exe\SupportedTypes" "${extension}" ""
!macroend
!insertmacro DATACHECK_OPEN_WITH ".xls"
!insertmacro DATACHECK_OPEN_WITH ".xlsx"
!insertmacro DATACHECK_OPEN_WITH ".xlsm"
