/*
 * Clears answers, journal, last error and data, and resets cameras and devices, in one fixed
 * order.
 */
#include "reset.h"

#include "camera/x1_handles.h"
#include "data/store.h"
#include "devices/registry.h"
#include "inject.h"
#include "journal.h"
#include "last_error.h"

namespace qobemu {

void reset_everything() {
    clear_answers();
    journal_clear();
    clear_error();
    camera::reset_cameras();
    clear_data();
    devices::reset_devices();
}

}  // namespace qobemu
