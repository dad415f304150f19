#ifndef VX_PARAM_ENV_H
#define VX_PARAM_ENV_H

// What the transmitter's parameter schema takes from the boot-loader environment, read with
// vx_env_param_get (each variable by its "name=" at the start of a line, without the line end).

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
