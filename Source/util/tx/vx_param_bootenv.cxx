/*
 * Reads settings from the boot environment through vx_env_param_get, where any result but 0 counts
 * as failure. Failure gives a neutral value: an empty country, digit 0 or no serial.
 */
#include "vx_param_env.h"

#include "vx_misc.h"

#include <securec.h>

#include <string.h>

void vx_param_env_country(char (&code)[VX_PARAM_ENV_TEXT])
{
    memset_s(code, sizeof(code), 0, sizeof(code));
    if (vx_env_param_get("CountryCode=", code, sizeof(code)) != 0)
        code[0] = '\0';
}

bool vx_param_env_is_ru(const char* code)
{
    return strncmp(code, "RU", 2) == 0;
}

int vx_param_env_digit(const char* prefix, char* character)
{
    char value[VX_PARAM_ENV_TEXT] = {0};
    *character = '\0';
    if (vx_env_param_get(prefix, value, sizeof(value)) != 0 || value[0] == '\0')
        return 0;
    *character = value[strlen(value) - 1];
    // "mode3" gives 3. A value ending in "x" gives 0, yet the caller still receives the 'x'.
    return (*character >= '0' && *character <= '9') ? *character - '0' : 0;
}

bool vx_param_env_serial(char (&serial)[VX_PARAM_ENV_TEXT])
{
    char value[64] = {0};
    memset_s(serial, sizeof(serial), 0, sizeof(serial));
    if (vx_env_param_get("sncode=", value, sizeof(value)) != 0)
        return false;
    size_t length = strlen(value);
    // A shorter code is refused, since the subtraction below would wrap around.
    if (length < VX_PARAM_SERIAL_LENGTH)
        return false;
    memcpy_s(serial, sizeof(serial), value + length - VX_PARAM_SERIAL_LENGTH,
             VX_PARAM_SERIAL_LENGTH);
    return true;
}
