# Plain entry points. `make test` and `make run` install what a fresh Debian 12 machine
# lacks (see DEB_PACKAGES), configure, build, and then test or start the sequencer.

DEB_PACKAGES := build-essential cmake pkg-config qt6-base-dev libgtest-dev libgmock-dev \
                librtmidi-dev libfluidsynth-dev libasound2-dev timgm6mb-soundfont \
                fonts-dejavu-core clang libclang-rt-14-dev

JOBS    ?= $(shell nproc)
TESTDIR := build/test
RUNDIR  := build/release
FUZZDIR := build/fuzz
TSANDIR := build/tsan
SUDO    := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps test tsan run play build dist bench bench-io fuzz clean

deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing Debian packages:$$missing"; \
	  $(SUDO) apt-get update && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi

# Every test in a build with AddressSanitizer and UndefinedBehaviorSanitizer, then the
# engine's tests again under ThreadSanitizer.
test: deps
	cmake -S . -B $(TESTDIR) -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BENCH=OFF
	cmake --build $(TESTDIR) -j $(JOBS)
	cd $(TESTDIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory tsan

# The engine's tests again under ThreadSanitizer.
tsan: deps
	cmake -S . -B $(TSANDIR) -DCMAKE_BUILD_TYPE=Debug -DQV_TSAN=ON -DQV_BENCH=OFF
	cmake --build $(TSANDIR) -j $(JOBS)
	cd $(TSANDIR) && QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/engine/tests/tsan.supp" ctest --output-on-failure -j $(JOBS) -L engine

build: deps
	cmake -S . -B $(RUNDIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TESTS=OFF
	cmake --build $(RUNDIR) -j $(JOBS)

# The distribution folder build/dist/disk1: setup, the suite and SETUP.INF. Run
# build/dist/disk1/setup to install it.
DISTDIR := build/dist
dist: build
	cmake -DBIN_DIR=$(CURDIR)/$(RUNDIR)/bin -DSOURCE_DIR=$(CURDIR) -DOUT_DIR=$(CURDIR)/$(DISTDIR) -P installer/make_dist.cmake

# The sequencer on a demo song of our own, with settings of its own under the build folder
# (port 0 is the built-in synthesizer); the user's settings are not touched.
RUNHOME := $(CURDIR)/$(RUNDIR)/home
run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: there is no display here (DISPLAY and WAYLAND_DISPLAY are unset); run it in a desktop session."; \
	  exit 0; fi; \
	mkdir -p $(RUNHOME) && \
	QUAVERLY_HOME=$(RUNHOME) $(RUNDIR)/bin/make_demo_song $(RUNHOME)/demo.mid && \
	QUAVERLY_HOME=$(RUNHOME) $(RUNDIR)/bin/quaverly $(RUNHOME)/demo.mid

# The song player on an album of three demo songs of our own (variants of the sequencer's
# demo song), with the same settings folder as `make run`.
play: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "make play: there is no display here (DISPLAY and WAYLAND_DISPLAY are unset); run it in a desktop session."; \
	  exit 0; fi; \
	mkdir -p "$(RUNHOME)/demo album" && \
	for v in 0 1 2; do \
	  QUAVERLY_HOME=$(RUNHOME) $(RUNDIR)/bin/make_demo_song "$(RUNHOME)/demo album/demo song $$v.mid" $$v || exit 1; \
	done && \
	printf '%s\r\n' "$(RUNHOME)/demo album/demo song 0.mid" "$(RUNHOME)/demo album/demo song 1.mid" \
	  "$(RUNHOME)/demo album/demo song 2.mid" > "$(RUNHOME)/demo.abm" && \
	QUAVERLY_HOME=$(RUNHOME) $(RUNDIR)/bin/qvlyplay "$(RUNHOME)/demo.abm"

bench: build
	$(RUNDIR)/bin/bench_song
	$(RUNDIR)/bin/smf_io --generate $(RUNDIR)/gen64.mid
	$(RUNDIR)/bin/bench_track_ops $(RUNDIR)/gen64.mid
	QT_QPA_PLATFORM=offscreen $(RUNDIR)/bin/sequencer_start $(RUNDIR)/gen64.mid 10
	QT_QPA_PLATFORM=offscreen $(RUNDIR)/bin/play_start $(RUNDIR)/gen64.mid
	QT_QPA_PLATFORM=offscreen $(RUNDIR)/bin/event_list_paint
	QT_QPA_PLATFORM=offscreen $(RUNDIR)/bin/piano_roll_paint $(RUNDIR)/gen64.mid

# Fuzz the track decoder and scan, the whole-file loader, and the hexadecimal text and
# settings-file readers, FUZZ_SECONDS (default 120) each. The public MIDI files beside the checkout seed the loader when present.
FUZZ_SECONDS ?= 120
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZDIR) -DCMAKE_BUILD_TYPE=Debug -DQV_FUZZ=ON -DQV_TESTS=OFF -DQV_BENCH=OFF
	cmake --build $(FUZZDIR) -j $(JOBS) --target fuzz_track fuzz_load fuzz_text
	mkdir -p $(FUZZDIR)/corpus-track $(FUZZDIR)/corpus-load $(FUZZDIR)/corpus-text
	-cp ../shared/corpus/*/*.mid $(FUZZDIR)/corpus-load/ 2>/dev/null
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 $(FUZZDIR)/bin/fuzz_track -max_total_time=$(FUZZ_SECONDS) -max_len=4096 $(FUZZDIR)/corpus-track
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 $(FUZZDIR)/bin/fuzz_load -max_total_time=$(FUZZ_SECONDS) -max_len=16384 $(FUZZDIR)/corpus-load
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 $(FUZZDIR)/bin/fuzz_text -max_total_time=$(FUZZ_SECONDS) -max_len=2048 $(FUZZDIR)/corpus-text

# Load and save times of the public MIDI files and of a generated 64-track song, then the
# same work counted in instructions per byte by callgrind.
bench-io: build
	$(RUNDIR)/bin/smf_io --generate $(RUNDIR)/gen64.mid
	$(RUNDIR)/bin/smf_io $(RUNDIR)/gen64.mid $(wildcard ../shared/corpus/*/*.mid) | tail -n 3
	bench/smf_io_instructions.sh $(RUNDIR)/bin/smf_io $(RUNDIR)/gen64.mid
	bench/smf_io_instructions.sh $(RUNDIR)/bin/smf_io $(wildcard ../shared/corpus/*/*.mid)

clean:
	rm -rf build
