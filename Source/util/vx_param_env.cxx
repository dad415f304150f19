/*
 * Turns boot-loader variables into start-up values for the device and network records. The network
 * load lays down a whole regional record first, then overlays the country's channel lists and last
 * a 5 GHz SSID built from the serial code, so each later step refines the one before. An unset
 * variable skips its overlay or yields zero instead of failing the load.
 */
#include "vx_param_env.h"

#include "vx_log.h"
#include "vx_misc.h"
#include "vx_param_defaults.h"

#include <securec.h>

#include <string.h>

// Row order matters: the fallback takes row 2, which must stay "EU". Seven rows are filled; the
// remaining 43 are zero, so their country text is empty.
const _vx_chnlist_info
    g_country_chanlist_factory[VX_COUNTRY_CHANLIST_ROWS][VX_PARAM_CHNLIST_COUNT] = {
        {kVxChnlistsDefault[0], kVxChnlistsDefault[1], kVxChnlistsDefault[2]},
        {vx_chnlist("US", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), vx_chnlist("US", 36, 44, 149, 157),
         vx_chnlist("US", 36, 40, 44, 48, 149, 153, 157, 165)},
        {vx_chnlist("EU", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13),
         vx_chnlist("EU", 36, 44, 149, 157), vx_chnlist("EU", 36, 40, 44, 48, 149, 153, 157, 165)},
        {vx_chnlist("JP", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14), vx_chnlist("JP", 36, 44),
         vx_chnlist("JP", 36, 40, 44, 48)},
        {kVxChnlistsRu[0], kVxChnlistsRu[1], kVxChnlistsRu[2]},
        {vx_chnlist("IL", 3, 4, 5, 6, 7, 8, 9), vx_chnlist("IL", 149, 157),
         vx_chnlist("IL", 149, 153, 157, 165)},
        {vx_chnlist("CH", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13),
         vx_chnlist("CH", 36, 44, 52, 60, 100, 108, 116, 124, 132, 140),
         vx_chnlist("CH", 36, 44, 52, 60, 104, 108, 116, 124, 132, 140)},
};

void vx_param_env_country(char (&code)[VX_PARAM_ENV_TEXT])
{
    memset_s(code, sizeof(code), 0, sizeof(code));
    // A failed read counts as unset, whatever it left in the buffer.
    if (vx_env_param_get("CountryCode=", code, sizeof(code)) != 0)
        code[0] = '\0';
}

bool vx_param_env_is_ru(const char* code)
{
    return code[0] == 'R' && code[1] == 'U';
}

int vx_param_env_digit(const char* prefix, char* character)
{
    char value[VX_PARAM_ENV_TEXT] = {0};
    *character = '\0';
    // The empty test keeps strlen(value) - 1 from wrapping below zero.
    if (vx_env_param_get(prefix, value, sizeof(value)) != 0 || value[0] == '\0')
        return 0;
    *character = value[strlen(value) - 1];
    // A value of "12" gives 2; "x" gives 0, with 'x' still handed back through character.
    return (*character >= '0' && *character <= '9') ? *character - '0' : 0;
}

bool vx_param_env_serial(char (&serial)[VX_PARAM_ENV_TEXT])
{
    // Wider than the result, so a serial code longer than 11 characters can be read before its
    // tail is cut.
    char value[64] = {0};
    memset_s(serial, sizeof(serial), 0, sizeof(serial));
    if (vx_env_param_get("sncode=", value, sizeof(value)) != 0)
        return false;
    size_t length = strlen(value);
    if (length < VX_PARAM_SERIAL_LENGTH)
        return false;
    // With 15 characters the copy starts at offset 4; the twelfth byte of serial keeps its zero
    // from the memset and ends the text.
    memcpy_s(serial, sizeof(serial), value + length - VX_PARAM_SERIAL_LENGTH,
             VX_PARAM_SERIAL_LENGTH);
    return true;
}

void vx_param_env_load_device(int32_t* logotype, int32_t* fanmode, char (&sn)[32],
                              const char* logger)
{
    char logo = 0;
    *logotype = vx_param_env_digit("pclogo=", &logo);
    // The format prints the character's code: '2' appears as 50, an unset variable as 0.
    VX_LOG(logger, VX_LOG_DEBUG, "logo = %d", logo);
    char fan = 0;
    *fanmode = vx_param_env_digit("fan=", &fan);
    VX_LOG(logger, VX_LOG_DEBUG, "fan = %d", fan);
    char serial[VX_PARAM_ENV_TEXT];
    // Copies all 12 bytes, the NUL included; without a full serial code sn keeps what it held.
    if (vx_param_env_serial(serial))
        memcpy_s(sn, sizeof(sn), serial, sizeof(serial));
}

namespace {

// The country's row of the channel table; the "EU" row when the country has none.
const _vx_chnlist_info* countryRow(const char* code, const char* logger)
{
    for (int row = 0; row < VX_COUNTRY_CHANLIST_ROWS; ++row) {
        const _vx_chnlist_info* lists = g_country_chanlist_factory[row];
        // Only two characters are compared, so "USA" also finds the "US" row.
        if (lists[0].country[0] != '\0' && strncmp(lists[0].country, code, 2) == 0) {
            VX_LOG(logger, VX_LOG_DEBUG, "_onMsgSetCountryChn:: find country[%d][%s]!", row, code);
            return lists;
        }
    }
    return g_country_chanlist_factory[VX_COUNTRY_CHANLIST_EU];
}

}  // namespace

void vx_param_env_load_network(_vx_param_networkinfo* network,
                               const _vx_param_networkinfo& defaults,
                               const _vx_param_networkinfo& defaultsRu, const char* logger)
{
    char code[VX_PARAM_ENV_TEXT];
    vx_param_env_country(code);
    bool ru = vx_param_env_is_ru(code);
    *network = ru ? defaultsRu : defaults;
    // Without a country code the SSID step is skipped too, even if a serial code is set.
    if (code[0] == '\0')
        return;
    VX_LOG(logger, VX_LOG_DEBUG, "CountryCode = %s", code);
    const _vx_chnlist_info* lists = countryRow(code, logger);
    for (int i = 0; i < VX_PARAM_CHNLIST_COUNT; ++i)
        network->chnlist[i] = lists[i];

    // The 5 GHz SSID: the region's prefix and the last 7 characters of the serial code.
    char serial[VX_PARAM_ENV_TEXT];
    // Skipping 4 of the 11 characters leaves 7: serial "12345678901" outside "RU" gives
    // "VXN_5678901".
    if (vx_param_env_serial(serial))
        snprintf_s(network->ssid5G, sizeof(network->ssid5G), sizeof(network->ssid5G) - 1, "%s%s",
                   ru ? "QRT_" : "VXN_", serial + 4);
}
