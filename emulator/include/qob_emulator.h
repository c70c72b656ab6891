/* Control API of the QOB emulator: what tests use to set the scene, inject answers and read the
 * journal of SDK calls. Never called by the module itself. */
#ifndef QOB_EMULATOR_H
#define QOB_EMULATOR_H

#include <stddef.h>
#include <stdint.h>

#define QOBEMU_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Back to the start state: system not initialised, every object gone, default devices, empty
 * journal, no injected answers. 0 on success. */
QOBEMU_API int qobemu_reset(void);

/* Replaces the virtual devices with a JSON configuration; 0, or a negative code with the reason
 * in QOB::GetLastErrorMessage(). A refused configuration changes nothing. */
QOBEMU_API int qobemu_configure(const char* json);

/* The SDK calls since the last clear, one per line, oldest first; valid until the calling thread
 * calls it again. */
QOBEMU_API const char* qobemu_journal(void);

QOBEMU_API void qobemu_journal_clear(void);

/* The next call of operation answers as answer says; 0, or negative for an unknown operation or
 * a malformed answer (the reason in QOB::GetLastErrorMessage()). */
QOBEMU_API int qobemu_inject(const char* operation, const char* answer);

/* What the last 3-D capture of the device with that serial number truly saw, on its point map's
 * grid and in its point map's frame, empty outside the capture's ROI: per pixel the index of the
 * scene object seen (-1 for none), the true point in mm and the true unit normal (NaN for none),
 * with no noise, no filtering and no scale error. *width and *height (each may be null) receive
 * the grid; the arrays that are not null receive width x height entries (points and normals three
 * doubles each) and must hold `pixels` entries at least; *objects (may be null) receives the
 * scene's objects as a JSON list [{"name": "...", "type": "mesh"}, ...] in configuration order,
 * valid until the calling thread calls this again. 0, or a negative code with the reason in
 * QOB::GetLastErrorMessage(): -1 no serial number or buffers too short, -4 no such device,
 * -5 a replay device, -6 no 3-D capture since the device's configuration. */
QOBEMU_API int qobemu_ground_truth(const char* serial, int* width, int* height,
                                   int32_t* object_index, double* points, double* normals,
                                   size_t pixels, const char** objects);

#ifdef __cplusplus
}
#endif

#endif /* QOB_EMULATOR_H */
