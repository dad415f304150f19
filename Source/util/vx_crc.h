#ifndef VX_CRC_H
#define VX_CRC_H

// Check sums of both programs and one small text helper.

// CRC-8/MAXIM (Dallas 1-Wire): polynomial 0x31 reflected, initial value 0, no final XOR.
// Returns 0 to 255; 0 for an empty buffer.
int CRC8(const unsigned char* data, int length);

// CRC-16 with the polynomial 0x1021 reflected (0x8408), no final XOR, continued from initial:
// from 0 it is CRC-16/KERMIT, from 0xFFFF CRC-16/MCRF4XX.
unsigned short CRC16(unsigned short initial, const unsigned char* data, unsigned int length);

// The CRC-32 of IEEE 802.3 and zlib, continued from previous (0 to start):
// CRC32(CRC32(0, A), B) is the CRC of A followed by B.
unsigned int CRC32(unsigned int previous, const unsigned char* data, unsigned int length);

// The raw CRC-32 table update of value, without the initial inversion; the result is inverted
// when invert is non-zero. Piecewise: start from 0xFFFFFFFF, pass invert 0 for every piece but
// the last.
unsigned int CRC32_PIECE(unsigned int value, const unsigned char* data, unsigned int length,
                         unsigned int invert);

// Cuts trailing white space in place and returns a pointer to the first character that is not
// white space.
char* trim(char* text);

#endif
