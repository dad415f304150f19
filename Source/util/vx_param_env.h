#ifndef VX_PARAM_ENV_H
#define VX_PARAM_ENV_H

// What the parameter schemas of both programs take from the boot-loader environment, read with
// vx_env_param_get (each variable by its "name=" at the start of a line, without the line end).

#include "vx_param_items.h"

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

// The device file's start-up: logo type ("pclogo"), fan mode ("fan") and, when the serial code
// is set in full, the serial number, logging "logo = %d" and "fan = %d" with the characters read.
void vx_param_env_load_device(int32_t* logotype, int32_t* fanmode, char (&sn)[32],
                              const char* logger);

// The factory file's start-up: the region's network record ("RU" or any other country), then,
// with a country code, that country's channel lists (the "EU" row for a country not listed) and
// the 5 GHz SSID of the region's prefix and the serial code's last 7 characters.
void vx_param_env_load_network(_vx_param_networkinfo* network,
                               const _vx_param_networkinfo& defaults,
                               const _vx_param_networkinfo& defaultsRu, const char* logger);

#endif
