// Visibility of the camera SDK's interface.
#pragma once

#define QOB_API __attribute__((visibility("default")))
