# Saved projects refer to these: never change them.
set(CALDRITH_PLUGIN_NAME "Velmora Caldrith")
set(CALDRITH_VENDOR "Velmora")
set(CALDRITH_MANUFACTURER_CODE Vlmr)
set(CALDRITH_PLUGIN_CODE Cldr)
set(CALDRITH_LV2_URI "https://velmora.example/plugins/caldrith")
