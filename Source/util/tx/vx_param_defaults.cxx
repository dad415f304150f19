// The transmitter's compiled-in parameter values: what a box holds before its files exist.
// The built-in credentials come from the build (cmake/Secrets.cmake).
#include "vx_param_defaults.h"
#include "vx_param_records.h"

// An array initializer leaves the rows it does not list zeroed, so every row that should hold
// these values has to name this macro in the list below.
#define VX_CONNECT_DEV_DEFAULT                               \
    {                                                        \
        "vxwh12312312", "112233445566", "192.168.9.2", 1234, \
        {                                                    \
            0                                                \
        }                                                    \
    }
#define VX_BIND_MAC_DEFAULT \
    {                       \
        0, 0, "", ""        \
    }

// Values are matched by position, so they must keep the member order of vx_device_param_records: a
// type text, then its item. Only dev_bind_param has no text before it. The extern declaration in
// vx_param_records.h gives this const object external linkage, which a C++ const at this scope
// lacks by default.
const vx_device_param_records g_device_param_defaults = {
    "user_info",
    {"4826_tx", VX_DEFAULT_USER_PASSWORD, 0, 0, 1, 0, 1},
    "debugparam_info",
    {0, "4826_tx", 0, 1},
    "connected_relation_info",
    {0,
     4,
     0,
     {VX_CONNECT_DEV_DEFAULT, VX_CONNECT_DEV_DEFAULT, VX_CONNECT_DEV_DEFAULT,
      VX_CONNECT_DEV_DEFAULT, VX_CONNECT_DEV_DEFAULT, VX_CONNECT_DEV_DEFAULT,
      VX_CONNECT_DEV_DEFAULT, VX_CONNECT_DEV_DEFAULT}},
    "dev_info",
    {VX_DEVICE_PARAM_DEFAULT_SN, VX_DEFAULT_ENCRYPT_CODE, "112233445566", ""},
    {0, {VX_BIND_MAC_DEFAULT, VX_BIND_MAC_DEFAULT, VX_BIND_MAC_DEFAULT, VX_BIND_MAC_DEFAULT}},
};

const vx_factory_param_records g_factory_param_defaults = {
    "network_info",
    vx_param_networkinfo_default(1, "192.168.219.10", false),
    "netaddr_info",
    {"192.168.219.10",
     "192.168.218.10",
     "192.168.218.10",
     "192.168.218.255",
     {11114, 11115, 60007, 60008},
     5554},
    "meiatrans_info",
    {0, 2, {{0, "192.168.217.21", 7070}, {0, "192.168.217.31", 7071}}},
};

// Differs from networkinfo in g_factory_param_defaults only in the last argument, so a changed
// address has to be entered in both places.
const _vx_param_networkinfo g_networkinfo_default_ru =
    vx_param_networkinfo_default(1, "192.168.219.10", true);

// The type text takes 17 of its 32 bytes with its terminator; the rest are zero.
const vx_version_param_records g_version_param_defaults = {
    "versioninfo_info",
    {"VXN_33_TX", "R270", "v1.0.5.6", "v1.0.5.6", "v1.0.2.7", "v1.0.1.6", "v4.19.90.6", "v1.0.0.6"},
};
