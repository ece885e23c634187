#include "TerminationSignals.h"

// A program without a console receives no signal: nothing to catch, nothing ever arrives.
namespace TerminationSignals {

void catchThem() {}

bool arrived()
{
    return false;
}

} // namespace TerminationSignals
