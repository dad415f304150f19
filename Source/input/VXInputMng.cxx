#include "VXInputMng.h"

int CVXInputMng::Init(const char* board)
{
    (void)board;
    return 1;
}

int CVXInputMng::CleanUp()
{
    return 1;
}
