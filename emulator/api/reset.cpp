/*
 * Runs the subsystem resets one after another, with the cameras reset before the stored data and
 * the devices last.
 */
#include "api/reset.h"

#include "camera/camera_handles.h"
#include "core/inject.h"
#include "core/journal.h"
#include "core/last_error.h"
#include "registry/registry.h"
#include "store/store.h"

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
