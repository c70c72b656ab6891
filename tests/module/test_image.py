"""Images: the image functions, the Image class and image files."""

import os
import re
import zlib

import numpy as np
import pytest

import PyQOB
import qob_emulator
from support.data_files import check_failed_save, read_png, write_png
from support.threads import releases_gil, run_concurrently

from PyQOB import ImageTypeEnum, Size

BGR8, RGB8, MONO8 = ImageTypeEnum.BGR8, ImageTypeEnum.RGB8, ImageTypeEnum.Mono8


@pytest.fixture
def random_image():
    """An image of the given type filled with random pixels."""

    def make(image_type, width=31, height=17):
        image = PyQOB.ImageCreate(image_type, Size(width, height))
        pixels = np.asarray(image)
        pixels[...] = np.random.default_rng(3).integers(0, 256, pixels.shape)
        return image

    return make


def destroy_call(call):
    """(handle words, flag) of the one Image::Destroy call that call makes."""
    qob_emulator.clear_journal()
    call()
    (line,) = qob_emulator.journal()
    match = re.fullmatch(r"Image::Destroy\(#(\d+):(\d+), (true|false)\)", line)
    assert match, line
    return (int(match[1]), int(match[2])), match[3]


@pytest.mark.parametrize(
    "image_type, text, pixel_size",
    [(ImageTypeEnum.__members__["None"], "None", 0), (MONO8, "Mono8", 1), (RGB8, "RGB8", 3), (BGR8, "BGR8", 3)],
)
def test_type_text_and_pixel_size(image_type, text, pixel_size):
    assert PyQOB.ImageTypeToString(image_type) == text
    assert PyQOB.ImageTypeGetPixelSize(image_type) == pixel_size


def test_type_text_none_when_sdk_gives_none():
    qob_emulator.inject("ImageType::ToString", "result=null")
    assert PyQOB.ImageTypeToString(MONO8) is None


def test_create_asks_sdk_to_allocate():
    qob_emulator.clear_journal()
    image = PyQOB.ImageCreate(MONO8, Size(640, 480))
    assert qob_emulator.journal() == ["Image::Create(1, 640x480, null, true)"]
    assert image.IsValid() and image.GetType() == MONO8
    size = image.GetSize()
    assert (size.width, size.height) == (640, 480)
    assert not np.asarray(image).any()


@pytest.mark.parametrize("image_type", [ImageTypeEnum.__members__["None"], ImageTypeEnum(9)])
def test_create_refuses_types_without_pixels(image_type):
    image = PyQOB.ImageCreate(image_type, Size(4, 4))
    assert not image.IsValid()


@pytest.mark.parametrize("size", [Size(0, 4), Size(4, -1), Size(100000, 100000)])
def test_create_refuses_bad_sizes(size):
    image = PyQOB.ImageCreate(MONO8, size)
    message = PyQOB.GetLastErrorMessage()
    assert not image.IsValid()
    assert message.startswith("Image::Create: size")


def test_size_none_is_refused_before_the_sdk():
    qob_emulator.clear_journal()
    with pytest.raises(TypeError):
        PyQOB.ImageCreate(MONO8, None)
    assert qob_emulator.journal() == []


@pytest.mark.parametrize(
    "destroy, flag",
    [
        (lambda image: PyQOB.ImageDestroy(image), "true"),
        (lambda image: PyQOB.ImageDestroy(image, False), "false"),
        (lambda image: PyQOB.ImageDestroy(image, no_reuse=False), "false"),
        (lambda image: PyQOB.Image.Destroy(image), "true"),
    ],
)
def test_destroy_flags(destroy, flag):
    image = PyQOB.ImageCreate(MONO8, Size(2, 2))
    handle, passed = destroy_call(lambda: destroy(image))
    assert passed == flag and handle != (0, 0)
    assert not image.IsValid()
    # The Python object keeps its handle value.
    assert destroy_call(lambda: PyQOB.Image.Destroy(image)) == (handle, "true")


def test_image_destroy_signature():
    assert PyQOB.ImageDestroy.__doc__.startswith(
        "ImageDestroy(img: QOB::Image, no_reuse: bool = True) -> None\n\nDestroy the image"
    )


@pytest.mark.parametrize("no_reuse", [True, False])
def test_no_reuse_sends_the_handle_slot_to_the_back(no_reuse):
    first = PyQOB.ImageCreate(MONO8, Size(2, 2))
    other = PyQOB.ImageCreate(MONO8, Size(2, 2))
    destroy_call(lambda: PyQOB.ImageDestroy(other, False))
    (slot, generation), _ = destroy_call(lambda: PyQOB.ImageDestroy(first, no_reuse))
    second = PyQOB.ImageCreate(MONO8, Size(2, 2))
    assert not first.IsValid() and not other.IsValid() and second.IsValid()
    (next_slot, next_generation), _ = destroy_call(lambda: PyQOB.Image.Destroy(second))
    if no_reuse:
        assert next_slot != slot
    else:
        assert (next_slot, next_generation) == (slot, generation + 1)


def test_destroy_of_dead_handles_fails_cleanly():
    for handle in (PyQOB.Image(), PyQOB.ImageCreate(MONO8, Size(2, 2))):
        PyQOB.Image.Destroy(handle)
    PyQOB.Image.Destroy(handle)
    assert PyQOB.GetLastError() < 0
    assert "names no live image" in PyQOB.GetLastErrorMessage()


def test_clone_copies_the_pixels(random_image):
    image = random_image(BGR8)
    clone = image.Clone()
    assert clone is not image and clone.IsValid() and clone.GetType() == BGR8
    assert np.array_equal(np.asarray(clone), np.asarray(image))
    np.asarray(clone)[...] = 0
    assert np.asarray(image).any()
    PyQOB.Image.Destroy(image)
    assert clone.IsValid()


def test_clone_of_dead_image_is_invalid():
    assert not PyQOB.Image().Clone().IsValid()


def test_all_zero_image():
    image = PyQOB.Image()
    size = image.GetSize()
    assert not image.IsValid() and (size.width, size.height) == (0, 0)
    assert image.GetType() == ImageTypeEnum.__members__["None"]
    assert not image.SaveImage("never.png")


@pytest.mark.parametrize("image_type", [MONO8, BGR8])
@pytest.mark.parametrize("extension", [".png", ".bmp", ".PNG"])
def test_lossless_round_trip(tmp_path, random_image, image_type, extension):
    image = random_image(image_type)
    name = str(tmp_path / ("image" + extension))
    assert image.SaveImage(name)
    loaded = PyQOB.Image.CreateFromFile(name)
    assert loaded.GetType() == image_type
    assert np.array_equal(np.asarray(loaded), np.asarray(image))


@pytest.mark.parametrize("extension", [".jpg", ".jpeg"])
def test_jpeg_round_trip_is_close(tmp_path, extension):
    image = PyQOB.ImageCreate(BGR8, Size(64, 48))
    pixels = np.asarray(image)
    pixels[...] = np.linspace(0, 255, 64, dtype=np.uint8)[None, :, None]
    pixels[:, :, 2] = 200
    name = str(tmp_path / ("image" + extension))
    assert image.SaveImage(name)
    loaded = np.asarray(PyQOB.Image.CreateFromFile(name)).astype(int)
    assert np.abs(loaded - pixels).mean() < 3


def test_colours_on_disk_are_true(tmp_path):
    # Memory holds B, G, R; files hold R, G, B.
    image = PyQOB.ImageCreate(BGR8, Size(2, 1))
    np.asarray(image)[0] = [(255, 0, 0), (0, 0, 255)]  # blue, red
    assert image.SaveImage(str(tmp_path / "c.png")) and image.SaveImage(str(tmp_path / "c.bmp"))
    assert read_png(tmp_path / "c.png")[0].tolist() == [[0, 0, 255], [255, 0, 0]]
    bmp = (tmp_path / "c.bmp").read_bytes()
    offset = int.from_bytes(bmp[10:14], "little")
    assert list(bmp[offset : offset + 6]) == [255, 0, 0, 0, 0, 255]  # BMP stores B, G, R


def test_rgb8_is_saved_with_true_colours(tmp_path, random_image):
    image = random_image(RGB8)
    assert image.SaveImage(str(tmp_path / "rgb.png"))
    assert np.array_equal(read_png(tmp_path / "rgb.png"), np.asarray(image))
    loaded = PyQOB.Image.CreateFromFile(str(tmp_path / "rgb.png"))
    assert loaded.GetType() == BGR8
    assert np.array_equal(np.asarray(loaded), np.asarray(image)[:, :, ::-1])


@pytest.mark.parametrize(
    "channels, image_type",
    [(1, MONO8), (2, MONO8), (3, BGR8), (4, BGR8)],
)
def test_loaded_type_follows_the_file(tmp_path, channels, image_type):
    pixels = np.random.default_rng(5).integers(0, 256, (6, 9, channels), dtype=np.uint8)
    write_png(tmp_path / "in.png", pixels[:, :, 0] if channels == 1 else pixels)
    loaded = PyQOB.Image.CreateFromFile(str(tmp_path / "in.png"))
    assert loaded.GetType() == image_type
    expected = pixels[:, :, 0] if channels <= 2 else pixels[:, :, 2::-1]
    assert np.array_equal(np.asarray(loaded), expected)


def test_grey_bmp_stays_grey(tmp_path, random_image):
    image = random_image(MONO8)
    assert image.SaveImage(str(tmp_path / "grey.bmp"))
    assert (tmp_path / "grey.bmp").read_bytes()[28] == 8  # bits per pixel: a grey palette
    assert PyQOB.Image.CreateFromFile(str(tmp_path / "grey.bmp")).GetType() == MONO8


def _truncated_png(path, source):
    path.write_bytes(source.read_bytes()[: len(source.read_bytes()) // 2])


def _corrupted_png(path, source):
    data = bytearray(source.read_bytes())
    data[len(data) // 2] ^= 0x40
    path.write_bytes(bytes(data))


@pytest.mark.parametrize(
    "prepare, reason",
    [
        (lambda path, source: None, "No such file or directory"),
        (lambda path, source: path.mkdir(), "is a directory"),
        (lambda path, source: os.mkfifo(path), "is not a regular file"),
        (_truncated_png, "is truncated"),
        (_corrupted_png, "fails its checksum"),
        (lambda path, source: path.write_bytes(os.urandom(300)), "is no PNG, BMP or JPEG image"),
        (lambda path, source: path.write_bytes(b""), "is no PNG, BMP or JPEG image"),
    ],
)
def test_bad_image_files(tmp_path, random_image, prepare, reason):
    source = tmp_path / "good.png"
    assert random_image(BGR8, 64, 64).SaveImage(str(source))
    path = tmp_path / "bad.png"
    prepare(path, source)
    image = PyQOB.Image.CreateFromFile(str(path))
    message = PyQOB.GetLastErrorMessage()
    assert not image.IsValid()
    assert message.startswith(f"Image::CreateFromFile: '{path}': ") and reason in message


def test_huge_declared_image_is_refused_before_decoding(tmp_path):
    # A PNG header that claims 60000 x 60000 pixels.
    good = tmp_path / "small.png"
    write_png(good, np.zeros((2, 2), np.uint8))
    data = bytearray(good.read_bytes())
    data[16:24] = (60000).to_bytes(4, "big") * 2
    data[29:33] = zlib.crc32(bytes(data[12:29])).to_bytes(4, "big")
    (tmp_path / "huge.png").write_bytes(bytes(data))
    assert not PyQOB.Image.CreateFromFile(str(tmp_path / "huge.png")).IsValid()


def test_file_name_none_reaches_the_sdk():
    qob_emulator.clear_journal()
    image = PyQOB.Image.CreateFromFile(None)
    assert qob_emulator.journal() == ["Image::CreateFromFile(null)"]
    assert not image.IsValid()
    assert not PyQOB.ImageCreate(MONO8, Size(2, 2)).SaveImage(None)


@pytest.mark.parametrize(
    "name, reason",
    [
        ("image.tif", "unknown image format"),
        ("missing/image.png", "No such file or directory"),
        ("folder.png", "is a directory"),
        ("file.png/image.png", "Not a directory"),
    ],
)
def test_failed_saves_leave_nothing(tmp_path, random_image, name, reason):
    check_failed_save(tmp_path, random_image(MONO8).SaveImage, name, reason, ".png")


def test_save_replaces_an_existing_file(tmp_path, random_image):
    path = tmp_path / "image.png"
    path.write_bytes(b"old")
    assert random_image(MONO8).SaveImage(str(path))
    assert os.listdir(tmp_path) == ["image.png"]
    assert PyQOB.Image.CreateFromFile(str(path)).IsValid()


def test_injected_answers_pass_through():
    image = PyQOB.ImageCreate(MONO8, Size(2, 2))
    qob_emulator.inject("Image::IsValid", "result=false")
    qob_emulator.inject("Image::GetType", "result=3")
    qob_emulator.inject("ImageType::GetPixelSize", "result=4")
    assert image.IsValid() is False
    assert image.GetType() == BGR8
    assert PyQOB.ImageTypeGetPixelSize(MONO8) == 4


@pytest.mark.parametrize(
    "operation, call",
    [
        ("ImageType::ToString", lambda image: PyQOB.ImageTypeToString(MONO8)),
        ("ImageType::GetPixelSize", lambda image: PyQOB.ImageTypeGetPixelSize(MONO8)),
        ("Image::Create", lambda image: PyQOB.ImageCreate(MONO8, Size(2, 2))),
        ("Image::Destroy", lambda image: PyQOB.ImageDestroy(image)),
        ("Image::Destroy", lambda image: PyQOB.Image.Destroy(image)),
        ("Image::CreateFromFile", lambda image: PyQOB.Image.CreateFromFile("missing.png")),
        ("Image::IsValid", lambda image: image.IsValid()),
        ("Image::GetSize", lambda image: image.GetSize()),
        ("Image::SaveImage", lambda image: image.SaveImage("x.tif")),
        ("Image::GetType", lambda image: image.GetType()),
        ("Image::Clone", lambda image: image.Clone()),
    ],
)
def test_callables_release_the_gil(operation, call):
    image = PyQOB.ImageCreate(MONO8, Size(2, 2))
    assert releases_gil(operation, lambda: call(image))


def test_concurrent_use_and_destruction_are_safe(tmp_path):
    # Threads clone, save, query and destroy the same images and point maps at once (never
    # touching views of objects that may be gone): no crash, and every object ends destroyed.
    images = [PyQOB.ImageCreate(BGR8, Size(64, 48)) for _ in range(8)]
    maps = [PyQOB.PointMapCreate(PyQOB.PointsNormals, Size(64, 48)) for _ in range(8)]

    def work(seed):
        rng = np.random.default_rng(seed)
        for step in range(60):
            image, point_map = images[rng.integers(8)], maps[rng.integers(8)]
            clone = image.Clone()
            image.GetSize(), point_map.GetNormalDataPtr(), clone.GetType()
            point_map.SaveWithImage(str(tmp_path / f"{seed}.ply"), clone)
            image.SaveImage(str(tmp_path / f"{seed}.png"))
            PyQOB.Image.Destroy(clone)
            if step == 30 + seed:
                PyQOB.Image.Destroy(image)
                PyQOB.PointMapDestroy(point_map.Clone())
                PyQOB.PointMapDestroy(point_map)

    run_concurrently(work, 6)
    for handle in images:
        PyQOB.Image.Destroy(handle)
    for handle in maps:
        PyQOB.PointMap.Destroy(handle)
    assert not any(handle.IsValid() for handle in images + maps)
    assert not [name for name in os.listdir(tmp_path) if ".tmp-" in name]
