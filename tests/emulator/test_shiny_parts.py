"""Shiny parts under the "patterns" fidelity, as examples/shiny_bin.py builds them (at 320 x 256):
a bin of polished steel brackets against the same bin of matte ones, and dark rubber beside
white plastic. Polished metal saturates in its highlights and mirrors other lit surfaces, whose
stripes Normal decodes into wrong points; HDR and AntiInterReflection are what a user has
against them, and HDR is what a dark part needs beside a bright one."""

import numpy as np
import pytest

from support import shiny
from support.shiny import measured

MATTE, STEEL = "matte", "steel r=0.05"


@pytest.fixture(scope="module")
def example():
    return shiny.load()


@pytest.fixture(scope="module")
def bins(example, tmp_path_factory):
    return shiny.capture_bins(example, tmp_path_factory.mktemp("shiny"), (MATTE, STEEL),
                              ("Normal", "AntiInterReflection", "HDR"))


@pytest.fixture(scope="module")
def brackets(example, bins):
    truth = bins[MATTE]["Normal"].truth
    # Both bins are one geometry: only the brackets' material differs.
    assert np.array_equal(truth.object_index, bins[STEEL]["Normal"].truth.object_index)
    return example.object_pixels(truth, [example.PREFIX])


def test_polished_steel_saturates_into_holes_where_matte_measures(bins, brackets):
    matte, steel = bins[MATTE]["Normal"], bins[STEEL]["Normal"]
    assert not (matte.saturated & brackets).any()
    at_highlights = brackets & measured(matte) & ~measured(steel) & steel.saturated
    assert at_highlights.sum() > 0.04 * brackets.sum()
    # A saturated pixel is never measured: highlights are holes, not wrong points.
    assert not (measured(steel) & steel.saturated).any()


def test_mirrored_stripes_make_wrong_points_under_normal(example, bins):
    matte = example.bracket_share(bins[MATTE]["Normal"])
    steel = example.bracket_share(bins[STEEL]["Normal"])
    assert steel.wrong_share > max(0.01, 5 * matte.wrong_share)


def test_hdr_measures_more_of_polished_steel_but_only_part_of_its_highlights(
        example, bins, brackets):
    single, hdr = bins[STEEL]["Normal"], bins[STEEL]["HDR"]
    assert min(hdr.exposures) < single.exposures[0] < max(hdr.exposures)
    assert (example.bracket_share(hdr).measured_share
            > 1.5 * example.bracket_share(single).measured_share)
    # A polished highlight mirrors the projector: tens of times a white surface's light, too
    # much for the shortest exposure to take all of it.
    highlights = brackets & single.saturated
    recovered = (measured(hdr) & highlights).sum()
    assert 0.02 * highlights.sum() < recovered < 0.5 * highlights.sum()


def test_mirrored_fine_fringes_mislead_anti_interreflection_too(example, bins):
    # Micro phase shifting rejects light that blurs its fine fringes into a constant, as
    # diffuse light from another surface does. A polished surface mirrors them sharp.
    normal = example.bracket_share(bins[STEEL]["Normal"])
    anti = example.bracket_share(bins[STEEL]["AntiInterReflection"])
    assert anti.wrong_share > max(0.01, normal.wrong_share / 2)


def test_hdr_measures_dark_rubber_beside_white_plastic(example):
    found = shiny.capture_blocks(example)
    single, hdr = ({name: example.block_share(taken, name).measured_share
                    for name in example.BLOCKS} for taken in (found["one exposure"], found["HDR"]))
    assert single["plastic"] > 0.95 and hdr["plastic"] > 0.95
    assert single["rubber"] < 0.2 < 0.9 < hdr["rubber"]
