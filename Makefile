# The two commands a fresh machine needs are `make demo` and `make test`;
# both install what is missing first (scripts/setup.sh, by group).
JOBS ?= $(shell nproc)
export WINEDEBUG ?= -all

# Configure a preset quietly (a build folder made by another generator is
# configured anew), then build it: one progress line on a terminal, and only
# the compilers' own messages otherwise.
configure = @bash scripts/configure.sh $(1)
define build
	@echo "build: $(1)$(if $(2), ($(2)))"
	@if [ -t 1 ]; then cmake --build --preset $(1) -j $(JOBS) $(if $(2),--target $(2)); \
	else cmake --build --preset $(1) -j $(JOBS) $(if $(2),--target $(2)) -- --quiet; fi
endef

.PHONY: all setup setup-test art linux windows build test test-asan test-emulated fuzz demo \
  bench smoke lint clean scenario build-asan docs dist live fly

all: build

setup:
	@bash scripts/setup.sh demo

setup-test:
	@bash scripts/setup.sh test

art: setup
	$(call configure,art)
	$(call build,art)

linux: art
	$(call configure,linux32)
	$(call build,linux32)

windows: setup-test art
	$(call configure,windows32)
	$(call build,windows32)

build: linux windows

# The Linux suite, the Windows build under Wine (each Wine test skipped with the
# reason where Wine cannot run here), then the sanitizer build's suite.
test: setup-test build dist
	@ctest --preset linux32 -j $(JOBS)
	@bash scripts/wine_status.sh build/linux32/wine-status
	@$(MAKE) --no-print-directory test-asan

# The Linux suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# (modules, panelhost and tests alike; the Wine tests are left out).
# AddressSanitizer's shadow memory does not work under qemu-i386 (its start
# hangs), so where 32-bit programs run emulated this suite is left out, saying so.
test-asan: setup-test build
	@emulated=$$(bash scripts/emulation.sh); if [ -n "$$emulated" ]; then \
	  echo "make test: the sanitizer suite is left out: $$emulated, and AddressSanitizer" \
	    "does not run there"; \
	else \
	  bash scripts/configure.sh linux32-asan && \
	  $(MAKE) --no-print-directory build-asan && ctest --preset linux32-asan -j $(JOBS); \
	fi

build-asan:
	$(call build,linux32-asan)

# The Linux suite and the default flight with every 32-bit program started
# through qemu-i386, the way a machine whose kernel runs no 32-bit programs
# runs them (the sanitizer build is left out: its shadow memory does not fit
# under qemu-i386).
test-emulated: linux
	@bash scripts/setup.sh emulated
	@bash scripts/test_emulated.sh

# Coverage-guided fuzzing of the scenario and flight-log parsers (clang's libFuzzer).
fuzz: art
	@bash scripts/setup.sh fuzz
	@bash scripts/fuzz.sh

# Only what the demo needs: the Linux modules and panelhost.
demo: art
	$(call configure,linux32)
	$(call build,linux32,demo_parts)
	@bash scripts/demo.sh

# The live panel: builds what is missing (the Linux modules and panelhost) and
# serves the default flight at http://127.0.0.1:$(PORT)/ until Ctrl-C.
PORT ?= 8080
live: art
	$(call configure,linux32)
	$(call build,linux32,demo_parts)
	@dist/linux/panelhost serve scenarios/default_flight.scn --port $(PORT)

# FlightGear in the loop: installs it when missing, starts it on the c172p (in
# the air at 3000 ft and 100 kt; FLY=--cold for cold and dark on the runway),
# under Xvfb where there is no display, and the live panel fed by it at
# http://127.0.0.1:$(PORT)/ until Ctrl-C, which stops both. The recorder's
# log, CSV and plots land in out/fly/.
FLY ?= --in-air
fly: art
	@bash scripts/setup.sh fly
	$(call configure,linux32)
	$(call build,linux32,demo_parts)
	@bash scripts/fly.sh $(FLY) --port $(PORT)

# Benchmarks: a release build of its own (build/bench), then the Google
# Benchmark table; JSON and a Markdown summary go to out/bench/. Then the
# default flight drawn tick by tick where it changed and whole (draw_bench,
# out/bench/draw.md), the live panel's frame rate, CPU use and
# click-to-picture, drawn where changed and whole (serve_bench,
# out/bench/serve.md; with 32 pages at once, out/bench/serve_load.md), and fed by
# FlightGear, a stand-in and, where FlightGear is installed, a real one
# (flightgear_bench, out/bench/flightgear*.md), and serve --watch's reload of
# a rebuilt module (reload_bench, out/bench/reload.md). Each table is added to
# out/bench/summary.md too. Under emulation the table and the summary say so
# at the top.
bench: art
	@bash scripts/setup.sh bench
	$(call configure,bench)
	$(call build,bench,panel_bench draw_bench serve_bench flightgear_bench reload_bench)
	@mkdir -p out/bench
	@PANEL_EMULATION="$$(bash scripts/emulation.sh)" build/bench/bench/panel_bench \
	  --benchmark_out=out/bench/bench.json --benchmark_out_format=json \
	  --summary=out/bench/summary.md; status=$$?; \
	build/bench/bench/draw_bench --summary out/bench/draw.md; drawn=$$?; \
	[ $$status -ne 0 ] || status=$$drawn; \
	build/bench/bench/serve_bench --summary out/bench/serve.md; served=$$?; \
	[ $$status -ne 0 ] || status=$$served; \
	build/bench/bench/serve_bench --pages 32 --summary out/bench/serve_load.md; served=$$?; \
	[ $$status -ne 0 ] || status=$$served; \
	build/bench/bench/flightgear_bench --summary out/bench/flightgear.md; fed=$$?; \
	[ $$status -ne 0 ] || status=$$fed; \
	bash scripts/flightgear_bench.sh out/bench/flightgear_real.md; fed=$$?; \
	[ $$status -ne 0 ] || status=$$fed; \
	build/bench/bench/reload_bench --summary out/bench/reload.md; reloaded=$$?; \
	[ $$status -ne 0 ] || status=$$reloaded; \
	for part in draw serve serve_load flightgear flightgear_real reload; do \
	  [ -f out/bench/$$part.md ] && printf '\n#### out/bench/%s.md\n\n' $$part >>out/bench/summary.md && \
	    cat out/bench/$$part.md >>out/bench/summary.md; \
	done; \
	exit $$status

# The benchmarks' sources are tidied too, with the flags of their build, so
# lint needs what configuring that build needs.
# What CI builds of the benchmarks, the fuzzers and make fly, so they cannot
# rot: the bench build, each benchmark once with the least time (a missed
# target, exit status 2, is reported, not failed: targets are make bench's),
# each fuzzer for a few seconds, and make fly serving for 15 s.
smoke: art
	@bash scripts/setup.sh bench fuzz
	$(call configure,bench)
	$(call build,bench,panel_bench draw_bench serve_bench flightgear_bench reload_bench)
	@build/bench/bench/panel_bench --benchmark_min_time=0.001 >build/bench/smoke.log 2>&1; \
	  status=$$?; [ $$status -eq 0 ] || [ $$status -eq 2 ] || { cat build/bench/smoke.log; exit 1; }
	@build/bench/bench/draw_bench --ticks 40 >>build/bench/smoke.log 2>&1; \
	  status=$$?; [ $$status -eq 0 ] || [ $$status -eq 2 ] || { cat build/bench/smoke.log; exit 1; }
	@build/bench/bench/serve_bench --seconds 2 --clicks 4 >>build/bench/smoke.log 2>&1; \
	  status=$$?; [ $$status -eq 0 ] || [ $$status -eq 2 ] || { cat build/bench/smoke.log; exit 1; }
	@build/bench/bench/serve_bench --seconds 2 --pages 32 >>build/bench/smoke.log 2>&1; \
	  status=$$?; [ $$status -eq 0 ] || [ $$status -eq 2 ] || { cat build/bench/smoke.log; exit 1; }
	@build/bench/bench/flightgear_bench --changes 5 >>build/bench/smoke.log 2>&1; \
	  status=$$?; [ $$status -eq 0 ] || [ $$status -eq 2 ] || { cat build/bench/smoke.log; exit 1; }
	@build/bench/bench/reload_bench --reloads 2 >>build/bench/smoke.log 2>&1; \
	  status=$$?; [ $$status -eq 0 ] || [ $$status -eq 2 ] || { cat build/bench/smoke.log; exit 1; }
	@echo "smoke: the benchmarks ran once (build/bench/smoke.log)"
	@FUZZ_SECONDS=3 bash scripts/fuzz.sh >build/fuzz-smoke.log 2>&1 || { cat build/fuzz-smoke.log; exit 1; }
	@echo "smoke: the fuzzers ran 3 s each (build/fuzz-smoke.log)"
	@$(MAKE) --no-print-directory fly FLY="--in-air --seconds 15" PORT=8614 >build/fly-smoke.log 2>&1 && \
	  grep -q "FlightGear on http://" build/fly-smoke.log || { cat build/fly-smoke.log; exit 1; }
	@echo "smoke: make fly served FlightGear's flight for 15 s (build/fly-smoke.log)"

lint: linux
	@bash scripts/setup.sh lint bench
	@bash scripts/lint.sh

clean:
	rm -rf build dist out

# Rewrites scenarios/default_flight.scn from its generator.
scenario: linux
	$(call build,linux32,default_flight)

# Redraws docs/*.png and puts out/bench/summary.md (from make bench) into the README.
docs: linux
	@bash scripts/docs.sh

# The release package in dist/release/: the modules for Windows with INSTALL.txt
# and checksums, and panelhost for Windows and Linux; stripped, reproducible.
dist: art
	@bash scripts/setup.sh dist
	@JOBS=$(JOBS) bash scripts/dist.sh
