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

/* The scene a device of model ("X1" or "X2") sees without one, as the JSON text of the "scene"
 * value qobemu_configure takes (which reads back into that very scene); valid until the calling
 * thread calls it again. resolution: null, or the JSON text of a configuration's
 * {"width": W, "height": H}, checked as a configuration's is (the scene is the same for every
 * resolution). Null for any other model or a bad resolution, the reason in
 * QOB::GetLastErrorMessage(). */
QOBEMU_API const char* qobemu_default_scene(const char* model, const char* resolution);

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

/* The pattern images the last 3-D capture of the device with that serial number recorded, under
 * the "patterns" fidelity, bit for bit: per camera (an X2's left, then its right), per exposure
 * and scan, its mode's patterns, each a width x height 8-bit image of the whole sensor.
 * *cameras, *count (images per camera), *width and *height (each may be null) receive the sizes;
 * images, when not null, receives cameras x count x height x width bytes, camera after camera,
 * image after image, row by row, and must hold `bytes` bytes at least; *description (may be
 * null) receives what each image is and the projector that cast them as JSON
 * {"patterns": [{"kind", "period", "shift", "bit", "inverse", "exposure", "scan"}, ...],
 *  "projector": {"width", "height", "camera_matrix", "distortion", "extrinsic"}}, valid until
 * the calling thread calls this again. 0, or a negative code with the reason in
 * QOB::GetLastErrorMessage(): -1 no serial number or a buffer too short, -4 no such device,
 * -5 a replay device or one that captures under the analytic fidelity, -6 no 3-D capture since
 * the device's configuration, -10 no memory for the rendering. */
QOBEMU_API int qobemu_pattern_images(const char* serial, int* cameras, int* count, int* width,
                                     int* height, uint8_t* images, size_t bytes,
                                     const char** description);

/* What the cameras of the device with that serial number record of its scene, as its next
 * capture would see it, under `count` projector images given in `patterns` (each
 * projector_width x projector_height bytes, row by row, 0 dark to 255 full light; `pattern_bytes`
 * bytes in all at least): images receives cameras x count x height x width bytes, laid out as
 * qobemu_pattern_images lays them, and must hold `image_bytes` bytes at least. settings (null
 * for the defaults) is a JSON object with any of "exposure_ms", "gain_db", "brightness", "gamma"
 * and "color". The sizes (each pointer may be null) are written first; with images null nothing
 * is rendered and the noise of the next projection is left for it. 0, or a negative code with
 * the reason in QOB::GetLastErrorMessage(): -1 no serial number, malformed settings or a buffer
 * too short, -4 no such device, -5 a replay device, cameras of different sizes or a colour the
 * device lacks, -7 a setting out of range, -10 no memory for the rendering. */
QOBEMU_API int qobemu_project(const char* serial, const char* settings, const uint8_t* patterns,
                              size_t count, size_t pattern_bytes, uint8_t* images,
                              size_t image_bytes, int* projector_width, int* projector_height,
                              int* cameras, int* width, int* height);

#ifdef __cplusplus
}
#endif

#endif /* QOB_EMULATOR_H */
