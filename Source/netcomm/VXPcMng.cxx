/*
 * Init and CleanUp do no work here and return 1.
 */
#include "VXPcMng.h"

int CVXPcMng::Init()
{
    return 1;
}

int CVXPcMng::CleanUp()
{
    return 1;
}
