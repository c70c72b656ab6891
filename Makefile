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

# ---- make sanitize -------------------------------------------------------------------------
# Both shared objects built with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer
# in their own build tree and virtual environment, then the whole suite under them. CPython is
# not instrumented, so tests/sanitize/run preloads the runtime of the compiler used here.
ASAN_VENV ?= .venv-asan
ASAN_BUILD_DIR ?= build/asan
ASAN_PY := $(ASAN_VENV)/bin/python
SANITIZE_CXX ?= g++
SANITIZE_FLAGS ?= -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
SANITIZE_OPT ?= -O2 -g1
# The runtimes of Debian's g++ 12 (its own dependencies, checked for machines that lack them).
SANITIZE_DEB_PACKAGES := g++ libasan8 libubsan1

.PHONY: sanitize sanitize-build sanitize-deps sanitize-clean

clean: sanitize-clean
sanitize-clean:
	rm -rf $(ASAN_BUILD_DIR) $(ASAN_VENV)

sanitize: sanitize-build
	SANITIZE_CXX=$(SANITIZE_CXX) tests/sanitize/run $(ASAN_PY) -m pytest -q tests

sanitize-build: $(ASAN_VENV)/.built

sanitize-deps: deps
	@missing=""; for p in $(SANITIZE_DEB_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing Debian packages:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi; \
	  $$SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -q $$missing; \
	fi

$(ASAN_VENV)/.ready: requirements-dev.txt
	@if [ -z "$(PYTHON310)" ]; then echo "CPython 3.10 not found (PATH, pyenv, /usr/bin)"; exit 1; fi
	$(PYTHON310) -m venv $(ASAN_VENV)
	$(ASAN_PY) -m pip install -q --upgrade pip
	$(ASAN_PY) -m pip install -q -r requirements-dev.txt
	touch $@

# RelWithDebInfo keeps the objects unstripped; with line tables (-g1) reports name our code.
$(ASAN_VENV)/.built: $(ASAN_VENV)/.ready $(SOURCES) | sanitize-deps
	$(ASAN_PY) -m pip install -q --no-build-isolation --no-deps -Cbuild-dir=$(ASAN_BUILD_DIR) \
	  -Ccmake.build-type=RelWithDebInfo "-Ccmake.define.CMAKE_CXX_FLAGS_RELWITHDEBINFO=$(SANITIZE_OPT) -DNDEBUG" \
	  "-Ccmake.define.CMAKE_CXX_COMPILER=$(SANITIZE_CXX)" \
	  "-Ccmake.define.CMAKE_CXX_FLAGS=$(SANITIZE_FLAGS)" .
	touch $@
