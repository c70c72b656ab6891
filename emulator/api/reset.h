// Returning the emulator to its start state.
#pragma once

namespace qobemu {

// Clears the journal, the injected answers and every subsystem's objects and settings.
void reset_everything();

}  // namespace qobemu
