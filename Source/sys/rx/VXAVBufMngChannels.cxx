#include "VXAVBufMng.h"

// The receiver's one stream goes through "TX_HD".
const unsigned CVXAVBufMng::kCreatedChannels = 1;
