// The last failure's reason (see failure.h).
#include "platform/failure.h"

#include <cstdarg>
#include <cstdio>

static char Reason[512];

void failureSet(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(Reason, sizeof Reason, format, args);
    va_end(args);
}

const char* failureReason()
{
    return Reason;
}

void failureClear()
{
    Reason[0] = 0;
}
