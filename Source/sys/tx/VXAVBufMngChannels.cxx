#include "VXAVBufMng.h"

// The transmitter writes the main stream into "TX_HD" and the sub-stream into "TX_SD".
const unsigned CVXAVBufMng::kCreatedChannels = 2;
