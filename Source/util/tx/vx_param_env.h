#ifndef VX_PARAM_ENV_H
#define VX_PARAM_ENV_H

// What the transmitter's parameter schema takes from the boot-loader environment.

#include <stddef.h>

// Reads one variable by its "name=" prefix (anchored at the start of a line), without the line
// end, into value (at most size - 1 characters, NUL-terminated). 0 found, -2 missing, -1 error.
// The one way the schema reaches the boot environment.
int vx_param_env_get(const char* prefix, char* value, size_t size);

enum { VX_PARAM_ENV_TEXT = 12, VX_PARAM_SERIAL_LENGTH = 11 };

// The country code ("CountryCode"), empty when unset.
void vx_param_env_country(char (&code)[VX_PARAM_ENV_TEXT]);
// Whether the country code begins with "RU".
bool vx_param_env_is_ru(const char* code);
// A one-character number (logo type, fan mode): the last character of the value as a digit,
// 0 when unset or not a digit. *character gets that character (0 when unset).
int vx_param_env_digit(const char* prefix, char* character);
// The last 11 characters of the serial code ("sncode"); false when it is unset or shorter.
bool vx_param_env_serial(char (&serial)[VX_PARAM_ENV_TEXT]);

#endif
