"""The built index and API pages opened in a real browser: each renders text and pictures, every
image it names loads, and their screenshots (left in screenshots/ beside the site) are not blank."""

import numpy as np
import pytest
from PIL import Image

from browser import executable, probe, screenshot, serve

PAGES = ["index.html", "api.html"]


@pytest.fixture(scope="module")
def browser():
    found = executable()
    if found is None:
        pytest.fail("no headless Chromium: `make docs` installs chromium-headless-shell")
    return found


@pytest.fixture(scope="module")
def base(site):
    with serve(site / "html") as url:
        yield url


def blank(path):
    """Whether a screenshot is (nearly) one colour: fewer than 2 % of its pixels differ from the
    commonest one."""
    pixels = np.asarray(Image.open(path).convert("RGB")).reshape(-1, 3).astype(np.uint32)
    counts = np.bincount((pixels[:, 0] << 16) | (pixels[:, 1] << 8) | pixels[:, 2])
    return 1 - counts.max() / len(pixels) < 0.02


@pytest.mark.parametrize("page", PAGES)
def test_page_renders_with_every_image_loaded(site, browser, base, page):
    shots = site / "screenshots"
    shots.mkdir(exist_ok=True)
    shot = shots / page.replace(".html", ".png")
    screenshot(browser, base + page, shot)
    assert not blank(shot), f"{page} renders blank (see {shot})"
    found = probe(browser, base, page)
    assert found["text"] > 200, f"{page} shows almost no text"
    broken = [image["src"] for image in found["images"] if image["width"] == 0]
    assert not broken, f"{page}: images that do not load: {broken}"


def test_the_index_page_shows_a_picture(browser, base):
    # The site opens with the point cloud of the quick start.
    assert probe(browser, base, "index.html")["images"]


def test_the_checks_see_a_blank_page_and_a_missing_image(tmp_path, browser):
    (tmp_path / "blank.html").write_text("<html><body></body></html>")
    (tmp_path / "broken.html").write_text('<html><body><p>' + "words " * 60
                                          + '</p><img src="missing.png"></body></html>')
    screenshot(browser, (tmp_path / "blank.html").as_uri(), tmp_path / "blank.png")
    assert blank(tmp_path / "blank.png")
    with serve(tmp_path) as url:
        found = probe(browser, url, "broken.html")
    assert [image["width"] for image in found["images"]] == [0]
