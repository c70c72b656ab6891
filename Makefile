# make demo: build, then run the example capture against the emulator.
# make test: build, then run the whole test suite.
# Both set up a fresh machine first: Debian packages, CPython 3.10, a virtual environment.

SHELL := /bin/bash
.DEFAULT_GOAL := test

VENV ?= .venv
BUILD_DIR ?= build/cp310
PY := $(VENV)/bin/python
DEB_PACKAGES := libeigen3-dev libstb-dev nlohmann-json3-dev
SOURCES := $(shell find src emulator python -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.py' -o -name '*.map' -o -name CMakeLists.txt \) 2>/dev/null) CMakeLists.txt pyproject.toml

# CPython 3.10: on PATH when it really runs, else any pyenv 3.10, else the system's.
PYTHON310 ?= $(shell \
  for p in "$$(command -v python3.10 2>/dev/null)" \
           $$(ls -d $${PYENV_ROOT:-$$HOME/.pyenv}/versions/3.10.*/bin/python3.10 2>/dev/null | sort -V -r) \
           /usr/bin/python3.10 /usr/local/bin/python3.10; do \
    [ -n "$$p" ] && "$$p" -c 'import sys; assert sys.version_info[:2] == (3, 10)' >/dev/null 2>&1 \
      && { echo "$$p"; break; }; \
  done)

.PHONY: demo test build deps format clean

demo: build
	$(PY) examples/demo.py

test: build
	$(PY) -m pytest -q tests

build: $(VENV)/.built

deps:
	@missing=""; for p in $(DEB_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing Debian packages:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi; \
	  $$SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -q $$missing; \
	fi

$(VENV)/.ready: requirements-dev.txt
	@if [ -z "$(PYTHON310)" ]; then echo "CPython 3.10 not found (PATH, pyenv, /usr/bin)"; exit 1; fi
	$(PYTHON310) -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q -r requirements-dev.txt
	touch $@

$(VENV)/.built: $(VENV)/.ready $(SOURCES) | deps
	$(PY) -m pip install -q --no-build-isolation --no-deps -Cbuild-dir=$(BUILD_DIR) .
	touch $@

format:
	clang-format -i $$(find src emulator -name '*.cpp' -o -name '*.h')

clean:
	rm -rf build $(VENV)

# ---- fuzzing --------------------------------------------------------------------------------
# make fuzz: builds the libFuzzer targets of tests/fuzz (one per reader of outside input) with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer in build/fuzz, then runs each for
# FUZZ_SECONDS seconds (or FUZZ_RUNS executions), starting from tests/fuzz/corpus/<target>.
# New inputs collect in build/fuzz/corpus/<target>, crashes in build/fuzz/artifacts/<target>;
# the log of each run is build/fuzz/<target>.log. Longer runs:
#   make fuzz FUZZ_SECONDS=3600                     an hour per target
#   make fuzz FUZZ_TARGETS=image_file FUZZ_RUNS=10000000
#   make fuzz FUZZ_FLAGS="-jobs=2 -workers=2"       any further libFuzzer flags
FUZZ_DIR ?= build/fuzz
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?=
FUZZ_FLAGS ?=
FUZZ_TARGETS ?= $(sort $(basename $(notdir $(wildcard tests/fuzz/*.cpp))))
FUZZ_DEB_PACKAGES := clang libclang-rt-dev

.PHONY: fuzz fuzz-build fuzz-deps

fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t $(FUZZ_DIR)/artifacts/$$t; \
	  echo "fuzz $$t ($(if $(FUZZ_RUNS),$(FUZZ_RUNS) runs,$(FUZZ_SECONDS) s))"; \
	  if ! $(FUZZ_DIR)/$$t $(FUZZ_DIR)/corpus/$$t tests/fuzz/corpus/$$t \
	      -max_total_time=$(FUZZ_SECONDS) $(if $(FUZZ_RUNS),-runs=$(FUZZ_RUNS)) \
	      -max_len=8192 -timeout=10 -print_final_stats=1 \
	      -artifact_prefix=$(FUZZ_DIR)/artifacts/$$t/ $(FUZZ_FLAGS) > $(FUZZ_DIR)/$$t.log 2>&1; then \
	    tail -n 40 $(FUZZ_DIR)/$$t.log; \
	    echo "fuzz $$t failed: reproduce with $(FUZZ_DIR)/$$t $(FUZZ_DIR)/artifacts/$$t/<file>"; \
	    exit 1; \
	  fi; \
	  grep -E '^Done |stat::number_of_executed_units|stat::peak_rss_mb' $(FUZZ_DIR)/$$t.log; \
	done

fuzz-build: $(VENV)/.ready | deps fuzz-deps
	CC=clang CXX=clang++ $(VENV)/bin/cmake -S tests/fuzz -B $(FUZZ_DIR) -G Ninja \
	  -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) > /dev/null
	$(VENV)/bin/cmake --build $(FUZZ_DIR)

fuzz-deps:
	@missing=""; for p in $(FUZZ_DEB_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing Debian packages:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi; \
	  $$SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -q $$missing; \
	fi
