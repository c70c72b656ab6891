// One X1 camera object: the camera core (camera_model.h) with the X1's own calls, the white
// balance ratios it sets one by one and the projector as its second frame. The entry points
// (api/x1.cpp) find it by handle and call one member each.
#pragma once

#include <memory>

#include <Eigen/Dense>

#include "QOB/QOB.h"
#include "camera/camera_model.h"
#include "camera/device_state.h"
#include "camera/models.h"
#include "registry/registry.h"

namespace qobemu {
namespace camera {

class X1Camera : public CameraModel<X1Model> {
public:
    using CameraModel::CameraModel;

    bool capture_2d(const char* operation, const Options* options) {
        return capture_2d_of(operation, 0, options);
    }

    bool temperature(QOB::CameraTempSelector part, float* celsius);
    bool set_balance(QOB::BalanceSelector channel, float ratio);
    bool balance(QOB::BalanceSelector channel, float* ratio);
    bool balance_range(QOB::BalanceSelector channel);  // whether the channel has one

private:
    bool output_transform(const char* operation, const World& world, const Transform& transform,
                          const Options& options, Eigen::Matrix4d* output) const override;
};

}  // namespace camera
}  // namespace qobemu
