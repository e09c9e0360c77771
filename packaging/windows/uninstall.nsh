; Takes back what install.nsh registered.
DeleteRegValue SHCTX "Software\Classes\.xls\OpenWithProgids" "datacheck.workbook"
DeleteRegValue SHCTX "Software\Classes\.xlsx\OpenWithProgids" "datacheck.workbook"
DeleteRegValue SHCTX "Software\Classes\.xlsm\OpenWithProgids" "datacheck.workbook"
DeleteRegKey SHCTX "Software\Classes\Applications\datacheck.exe"
DeleteRegKey SHCTX "Software\Classes\datacheck.workbook"
