// Images, point maps and the camera-owned maps: create (in SDK or borrowed memory), clone, query,
// save, load and destroy, on live, camera-owned, stale and forged handles.
#include <string>

#include "driver.h"

namespace stress {
namespace {

// Ordinary sizes stop at 48 by 40, that is 1920 pixels, so they stay under the 4096 limit for
// borrowed memory in create_image and create_point_map. Now and then the list supplies an edge
// case instead: a zero side, a negative side, a huge area or a single pixel.
QOB::Size random_size(Worker& w) {
    if (w.chance(5)) {
        const QOB::Size odd[] = {{0, 4}, {4, 0}, {-3, 5}, {100000, 100000}, {1, 1}};
        return w.one_of(odd);
    }
    return QOB::Size(w.uniform(1, 48), w.uniform(1, 40));
}

// A caller-owned image or point map mostly, sometimes one a camera owns.
QOB::Image any_image(Worker& w) {
    return w.pick<QOB::Image>(w.chance(70) ? w.shared.images : w.shared.camera_images);
}

// Mixes the two pools in the same proportion as any_image. The handle is picked, not taken, so
// another thread may destroy the map while this one is still using it.
QOB::PointMap any_point_map(Worker& w) {
    return w.pick<QOB::PointMap>(w.chance(70) ? w.shared.point_maps : w.shared.camera_point_maps);
}

void create_image(Worker& w) {
    // Room is checked before the SDK is called, so a full pool skips the action instead of making
    // an image with no slot to keep it in.
    if (w.shared.images.full()) return;
    // Types 0 to 3 are the usual draw; 7 lies outside that range and tries a bad enum value.
    const auto type = static_cast<QOB::ImageType::Enum>(w.chance(5) ? 7 : w.uniform(0, 3));
    const QOB::Size size = random_size(w);
    unsigned char* data = nullptr;
    // Both sides must be positive before the byte count is converted to size_t, where a negative
    // count would turn into an enormous one. A 48 by 40 image borrows 1920 * 3 = 5760 bytes.
    if (w.chance(25) && size.width > 0 && size.height > 0 && size.width * size.height < 4096) {
        data = w.borrow(static_cast<std::size_t>(size.width * size.height * 3));
    }
    // Ownership follows the memory: with no buffer the SDK is asked to allocate and own, with a
    // borrowed one it is told that the memory is not its own.
    bool own = data == nullptr;
    if (w.chance(3)) own = !own;  // inconsistent arguments, which the SDK refuses
    w.doing("Image::Create");
    w.shared.images.put(value_of(QOB::Image::Create(type, size, data, own)));
}

void create_point_map(Worker& w) {
    if (w.shared.point_maps.full()) return;
    const auto type = static_cast<QOB::PointMapType::Enum>(w.chance(5) ? 5 : w.uniform(0, 2));
    const QOB::Size size = random_size(w);
    double* data = nullptr;
    // Same limits as in create_image, but with three doubles per point: 48 by 40 points borrow
    // 1920 * 3 * 8 = 46080 bytes.
    if (w.chance(25) && size.width > 0 && size.height > 0 && size.width * size.height < 4096) {
        data = reinterpret_cast<double*>(
            w.borrow(static_cast<std::size_t>(size.width * size.height) * 3 * sizeof(double)));
    }
    bool own = data == nullptr;
    if (w.chance(3)) own = !own;
    w.doing("PointMap::Create");
    w.shared.point_maps.put(value_of(QOB::PointMap::Create(type, size, data, own)));
}

// The source may be caller-owned or camera-owned, but the copy goes to the caller-owned pool, from
// which destroy takes its handles. That is why full is asked of the destination pool, whichever
// pool the source comes from.
void clone(Worker& w) {
    if (w.chance(50)) {
        if (w.shared.images.full()) return;
        const QOB::Image image = any_image(w);
        w.doing("Image::Clone");
        const QOB::Image copy = image.Clone();
        // A handle whose first word is zero counts as a failed clone, which can happen when the
        // source is stale.
        w.succeeded(value_of(copy).word[0] != 0, "clone");
        w.shared.images.put(value_of(copy));
    } else {
        if (w.shared.point_maps.full()) return;
        const QOB::PointMap map = any_point_map(w);
        w.doing("PointMap::Clone");
        const QOB::PointMap copy = map.Clone();
        w.succeeded(value_of(copy).word[0] != 0, "clone");
        w.shared.point_maps.put(value_of(copy));
    }
}

// Results are ignored, since a stale handle or a concurrent destroy leaves no particular answer to
// expect. The data pointer is not followed either: the image may go away between the call and a
// read.
void query_image(Worker& w) {
    const QOB::Image image = any_image(w);
    w.doing("Image::IsValid");
    image.IsValid();
    w.doing("Image::GetSize");
    image.GetSize();
    w.doing("Image::GetType");
    image.GetType();
    w.doing("Image::GetDataPtr");
    image.GetDataPtr();
}

void query_point_map(Worker& w) {
    const QOB::PointMap map = any_point_map(w);
    w.doing("PointMap::IsValid");
    map.IsValid();
    w.doing("PointMap::GetSize");
    map.GetSize();
    w.doing("PointMap::GetPointDataPtr");
    map.GetPointDataPtr();
    w.doing("PointMap::GetNormalDataPtr");
    map.GetNormalDataPtr();
}

// Each of the three handles is picked once and kept for its group of calls, so the size and
// pointer are asked of the same handle as IsValid. Its answer does not gate the later calls: they
// run on invalid handles too.
void query_maps(Worker& w) {
    const auto depth = w.pick<QOB::DepthMap>(w.shared.depth_maps);
    w.doing("DepthMap::IsValid");
    depth.IsValid();
    w.doing("DepthMap::GetSize");
    depth.GetSize();
    w.doing("DepthMap::GetDataPtr");
    depth.GetDataPtr();
    const auto confidence = w.pick<QOB::ConfidenceMap>(w.shared.confidence_maps);
    w.doing("ConfidenceMap::IsValid");
    confidence.IsValid();
    w.doing("ConfidenceMap::GetSize");
    confidence.GetSize();
    w.doing("ConfidenceMap::GetDataPtr");
    confidence.GetDataPtr();
    const auto correspond = w.pick<QOB::CorrespondMap>(w.shared.correspond_maps);
    w.doing("CorrespondMap::IsValid");
    correspond.IsValid();
    w.doing("CorrespondMap::GetSize");
    correspond.GetSize();
    w.doing("CorrespondMap::GetDataPtr");
    correspond.GetDataPtr();
}

// Saving and loading are separate draws, so a load may find no file at its name.
void save_and_load_image(Worker& w) {
    const char* const extensions[] = {".png", ".bmp", ".jpg", ".txt"};
    const std::string name = w.file(w.one_of(extensions));
    if (w.chance(50)) {
        const QOB::Image image = any_image(w);
        w.doing("Image::SaveImage");
        w.succeeded(image.SaveImage(w.chance(3) ? nullptr : name.c_str()), "file saved");
    } else {
        if (w.shared.images.full()) return;
        w.doing("Image::CreateFromFile");
        const QOB::Image loaded = QOB::Image::CreateFromFile(name.c_str());
        w.succeeded(value_of(loaded).word[0] != 0, "file loaded");
        w.shared.images.put(value_of(loaded));
    }
}

// The unit is drawn anew on each run, so a file may be loaded with a different unit from the one
// it was saved with.
void save_and_load_point_map(Worker& w) {
    const std::string name = w.file(w.chance(90) ? ".ply" : ".png");
    const auto unit = static_cast<QOB::PointMapUnit::Enum>(w.uniform(0, 2));
    if (w.chance(50)) {
        const QOB::PointMap map = any_point_map(w);
        // Drawn independently of the map, so its size may differ and it may be stale while the map
        // is live.
        const QOB::Image colour = any_image(w);
        w.doing("PointMap::Save");
        w.succeeded(map.Save(w.chance(3) ? nullptr : name.c_str(), unit, w.chance(50), colour),
                    "file saved");
    } else {
        if (w.shared.point_maps.full()) return;
        const QOB::Size size = w.chance(50) ? QOB::Size(0, 0) : random_size(w);
        w.doing("PointMap::CreateFromFile");
        const QOB::PointMap loaded = QOB::PointMap::CreateFromFile(name.c_str(), size, unit);
        w.succeeded(value_of(loaded).word[0] != 0, "file loaded");
        w.shared.point_maps.put(value_of(loaded));
    }
}

void save_depth_map(Worker& w) {
    const auto depth = w.pick<QOB::DepthMap>(w.shared.depth_maps);
    const std::string name = w.file(w.chance(80) ? ".tiff" : ".npy");
    w.doing("DepthMap::SaveDepthMap");
    depth.SaveDepthMap(w.chance(3) ? nullptr : name.c_str(), w.chance(50));
}

void destroy(Worker& w) {
    const bool image = w.chance(50);
    // Both references follow the same flag as the Destroy call below. Changing one without the
    // other would hand an image handle to PointMap::Destroy, or the reverse.
    Pool& owned = image ? w.shared.images : w.shared.point_maps;
    Pool& theirs = image ? w.shared.camera_images : w.shared.camera_point_maps;
    QOB::HandleValue value;
    if (w.chance(85)) {
        // Taking the handle out of the pool first keeps another thread from picking it there
        // afterwards. When take yields nothing, the action ends.
        if (!owned.take(w.rng, &value)) return;
    } else {
        value = w.pick_value(w.chance(50) ? theirs : owned);  // refused or already gone
    }
    const bool no_reuse = w.chance(50);
    if (image) {
        w.doing("Image::Destroy");
        QOB::Image::Destroy(as<QOB::Image>(value), no_reuse);
    } else {
        w.doing("PointMap::Destroy");
        QOB::PointMap::Destroy(as<QOB::PointMap>(value), no_reuse);
    }
    owned.retire(value);
}

}  // namespace

// The functions above sit in an unnamed namespace, so the program reaches them through this table.
// Rows are appended, which keeps the actions already in the vector.
void add_data_actions(std::vector<Action>* actions) {
    actions->insert(actions->end(), {
                                        {"create image", 12, create_image},
                                        {"create point map", 12, create_point_map},
                                        {"clone", 20, clone},
                                        {"query image", 15, query_image},
                                        {"query point map", 15, query_point_map},
                                        {"query maps", 10, query_maps},
                                        {"image file", 6, save_and_load_image},
                                        {"point map file", 6, save_and_load_point_map},
                                        {"depth file", 3, save_depth_map},
                                        {"destroy", 28, destroy},
                                    });
}

}  // namespace stress
