# make demo: install what is missing, build, run an example fit.
# make test: install what is missing, build, run every test.
# make bench: time the fits on simulated data (not a test; BENCH_N, BENCH_FITS, BENCH_CAP).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
DEBIAN_PACKAGES = r-base-dev libnewmat10-dev r-cran-testthat r-cran-nlme r-cran-mvtnorm \
                  cmake g++ make libgtest-dev binutils

.PHONY: all deps build test demo bench asan clean

all: build

deps:
	@missing=""; \
	for p in $(DEBIAN_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=$$( [ "$$(id -u)" -eq 0 ] || echo sudo ); \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(BUILD)/Makefile: CMakeLists.txt
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	Rscript --vanilla demo/demo.R $(BUILD)/tessaron/tessaron.so

bench: build
	Rscript --vanilla bench/bench.R --tessaron=$(BUILD)/tessaron/tessaron.so \
	  --wembric=$(BUILD)/wembric/wembric.so

# The whole suite under AddressSanitizer (R itself is not instrumented).
asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DWITH_ASAN=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=0 LD_PRELOAD=$$(gcc -print-file-name=libasan.so) \
	  ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) build-asan
