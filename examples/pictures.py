"""Pictures drawn with NumPy and written by the SDK, for the examples that draw one: BGR uint8
arrays saved as PNG through an SDK Image, scaled to fit a panel, lines, and colours for values and
for labels; and Matplotlib for those that plot, where it is installed. Imported by the examples;
runs nothing by itself."""

import numpy as np

import PyQOB
from PyQOB import ImageTypeEnum, Size

# Colours for values from low to high (BGR): dark violet, blue, teal, green, yellow.
RAMP = np.array([[84, 1, 68], [139, 82, 59], [140, 145, 33], [98, 201, 94], [37, 231, 253]],
                float)


class SdkImage:
    """An SDK Image holding a copy of a BGR uint8 array, destroyed on leaving the block."""

    def __init__(self, pixels):
        height, width, _ = pixels.shape
        self.image = PyQOB.ImageCreate(ImageTypeEnum.BGR8, Size(width, height))
        np.asarray(self.image)[...] = pixels  # the Image's own memory, through its view

    def __enter__(self):
        return self.image

    def __exit__(self, *_):
        PyQOB.Image.Destroy(self.image)


def pyplot():
    """Matplotlib's pyplot drawing into files (the Agg backend), or None where it is missing."""
    try:
        import matplotlib
    except ImportError:
        return None
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def save_image(pixels, path):
    """Writes a BGR uint8 array (height, width, 3) as an image file (PNG by its name) through an
    SDK Image."""
    with SdkImage(pixels) as image:
        if not image.SaveImage(path):
            raise SystemExit(f"saving {path} failed: {PyQOB.GetLastError()} "
                             f"{PyQOB.GetLastErrorMessage()}")


def fit(image, width, height):
    """The image (h, w) or (h, w, channels) scaled by one factor to fit inside width x height:
    each new pixel the mean of the old pixels it covers (at least the one it falls on), so a
    shrunk image keeps its detail without aliasing. Returns (scaled float array, factor)."""
    scale = min(width / image.shape[1], height / image.shape[0])
    scaled = np.asarray(image, float)
    for axis in (0, 1):
        scaled = _resample(scaled, max(1, round(image.shape[axis] * scale)), axis)
    return scaled, scale


def _resample(a, count, axis):
    """a with count entries along axis, each the mean of the entries it covers."""
    a = np.moveaxis(a, axis, 0)
    starts = np.floor(np.arange(count) * len(a) / count).astype(int)
    ends = np.maximum(np.floor(np.arange(1, count + 1) * len(a) / count).astype(int), starts + 1)
    running = np.concatenate([np.zeros((1,) + a.shape[1:]), np.cumsum(a, axis=0)])
    means = (running[ends] - running[starts]) / (ends - starts).reshape((-1,) + (1,) * (a.ndim - 1))
    return np.moveaxis(means, 0, axis)


def paste(canvas, image, left, top, width, height):
    """Pastes image, scaled to fit, centred in the box of canvas at (left, top) of width x
    height; (x, y) of the box's pixel where image pixel (0, 0) lands, and the factor."""
    scaled, scale = fit(image, width, height)
    x = left + (width - scaled.shape[1]) // 2
    y = top + (height - scaled.shape[0]) // 2
    canvas[y:y + scaled.shape[0], x:x + scaled.shape[1]] = np.round(scaled).astype(np.uint8)
    return (x, y), scale


def draw_line(canvas, start, end, colour, thickness=1):
    """Draws the segment from start to end ((x, y), in pixels) into canvas, thickness pixels
    wide; what falls outside the canvas is left out."""
    (x0, y0), (x1, y1) = start, end
    steps = int(np.ceil(max(abs(x1 - x0), abs(y1 - y0)))) + 1
    x = np.round(np.linspace(x0, x1, steps)).astype(int)
    y = np.round(np.linspace(y0, y1, steps)).astype(int)
    height, width = canvas.shape[:2]
    for dy in range(thickness):
        for dx in range(thickness):
            cx, cy = x + dx - thickness // 2, y + dy - thickness // 2
            inside = (cx >= 0) & (cx < width) & (cy >= 0) & (cy < height)
            canvas[cy[inside], cx[inside]] = colour


def colour_values(values, low=None, high=None, steps=None):
    """BGR uint8 colours of values along RAMP from low to high (default: their 1st and 99th
    percentiles), black where a value is NaN; in as many bands of one colour as steps, if given,
    which read like contour lines and keep the noise of a measured map from speckling it."""
    finite = np.isfinite(values)
    if low is None or high is None:
        low, high = np.percentile(values[finite], [1, 99]) if finite.any() else (0.0, 1.0)
    where = np.clip((np.where(finite, values, low) - low) / max(high - low, 1e-12), 0, 1)
    if steps is not None:
        where = np.minimum(np.floor(where * steps), steps - 1) / max(steps - 1, 1)
    where *= len(RAMP) - 1
    colours = np.stack([np.interp(where, np.arange(len(RAMP)), RAMP[:, c]) for c in range(3)], -1)
    return np.where(finite[..., None], np.round(colours), 0).astype(np.uint8)


def palette(count):
    """count distinct BGR colours: hues a golden-ratio turn apart, every other one darker."""
    hue = (np.arange(count) * 0.618034 % 1.0)[:, None]
    value = np.where(np.arange(count) % 2, 0.7, 1.0)[:, None]
    saturation = 0.8
    k = (np.array([1, 3, 5]) + 6 * hue) % 6  # blue, green, red
    bgr = value * (1 - saturation * np.clip(np.minimum(k, 4 - k), 0, 1))
    return np.round(255 * bgr).astype(np.uint8)
