# Built-in credentials: the values a box starts with before it is configured (factory
# defaults). They are build settings, never literals in the code, and never logged.
# A product build gives its own: cmake -DVX_DEFAULT_USER_PASSWORD=... and so on.

set(VX_DEFAULT_USER_PASSWORD "580274" CACHE STRING "Default user password (at most 15 characters)")
set(VX_DEFAULT_WIFI_PASSPHRASE "90517362" CACHE STRING
    "Default pass phrase of the 2.4 GHz, 5 GHz and phone access points (at most 15 characters)")
set(VX_DEFAULT_TX_5G_PASSPHRASE "tqxnrwvm" CACHE STRING
    "Default 5 GHz pass phrase of the transmitter (at most 15 characters)")
set(VX_DEFAULT_ENCRYPT_CODE "602917384" CACHE STRING "Default encrypt code (at most 32 characters)")
set(VX_DEFAULT_SSID "VXN_1231231" CACHE STRING "Default SSIDs (at most 11 characters)")
set(VX_DEFAULT_SSID_RU "QRT_1231231" CACHE STRING "Default SSIDs in the RU region (at most 11 characters)")

# Compile definitions for the one source that holds the defaults.
set(VX_SECRET_DEFINITIONS
  VX_DEFAULT_USER_PASSWORD="${VX_DEFAULT_USER_PASSWORD}"
  VX_DEFAULT_WIFI_PASSPHRASE="${VX_DEFAULT_WIFI_PASSPHRASE}"
  VX_DEFAULT_TX_5G_PASSPHRASE="${VX_DEFAULT_TX_5G_PASSPHRASE}"
  VX_DEFAULT_ENCRYPT_CODE="${VX_DEFAULT_ENCRYPT_CODE}"
  VX_DEFAULT_SSID="${VX_DEFAULT_SSID}"
  VX_DEFAULT_SSID_RU="${VX_DEFAULT_SSID_RU}"
)

# The access points' built-in values: the group access point's pass phrase (the receivers join
# with the same value), the hidden access points' SSID and pass phrases, and the WPS UUID that
# every hostapd file carries.
set(VX_GROUP_MODE_PASSWD "mkvr7051" CACHE STRING
    "Pass phrase of the group access point (8 to 15 characters)")
set(VX_MONITOR_AP_SSID "cj_tob_5233272" CACHE STRING "SSID of the hidden broadcast-mode access point")
set(VX_MONITOR_AP_PASSWD "ptruvmzgbel" CACHE STRING
    "Pass phrase of the hidden broadcast-mode access point (8 to 15 characters)")
set(VX_DFS_AP_PASSWD "58069705" CACHE STRING
    "Pass phrase of the hidden DFS access point (8 to 15 characters)")
set(VX_HOSTAPD_UUID "5c0e4d3a-7b21-4f6e-9a85-1d2c3b4a5f60" CACHE STRING
    "WPS UUID of the access points (36 characters)")

set(VX_AP_SECRET_DEFINITIONS
  VX_GROUP_MODE_PASSWD="${VX_GROUP_MODE_PASSWD}"
  VX_MONITOR_AP_SSID="${VX_MONITOR_AP_SSID}"
  VX_MONITOR_AP_PASSWD="${VX_MONITOR_AP_PASSWD}"
  VX_DFS_AP_PASSWD="${VX_DFS_AP_PASSWD}"
  VX_HOSTAPD_UUID="${VX_HOSTAPD_UUID}"
)
