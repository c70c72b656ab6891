// Placeholder until the ray caster lands: a scene with no surfaces.
#include "scene.h"

#include <nlohmann/json.hpp>

namespace qobemu {
namespace scene {

class Object {};

Scene::Scene(std::vector<std::shared_ptr<const Object>> objects, std::uint64_t seed, bool noise)
    : objects_(std::move(objects)), seed_(seed), noise_(noise) {}

Scene::~Scene() = default;

bool Scene::intersect(const Eigen::Vector3d&, const Eigen::Vector3d&, double, double, Hit*) const {
    return false;
}

bool Scene::blocked(const Eigen::Vector3d&, const Eigen::Vector3d&, double, double) const {
    return false;
}

bool Scene::first_board(Rigid*) const { return false; }

std::shared_ptr<const Scene> parse_scene(const nlohmann::json&, std::string*) {
    return std::make_shared<Scene>(std::vector<std::shared_ptr<const Object>>(), 0, true);
}

std::shared_ptr<const Scene> default_scene(double, double) {
    return std::make_shared<Scene>(std::vector<std::shared_ptr<const Object>>(), 0, true);
}

}  // namespace scene
}  // namespace qobemu
