# Front door: `make test` builds the three builds and runs every test of each.
BUILDS := native i686 win32

.PHONY: install all test bootstrap build $(addprefix build-,$(BUILDS)) $(addprefix test-,$(BUILDS)) run bench clean \
	fuzz test-fuzz

all: build

bootstrap:
	@scripts/bootstrap

build: $(addprefix build-,$(BUILDS))

# One explicit pair of rules per build (pattern rules do not apply to phony targets).
define build_rules
build-$(1): bootstrap
	cmake --preset $(1) >/dev/null
	cmake --build --preset $(1)

test-$(1): build-$(1)
	ctest --preset $(1)
endef
$(foreach b,$(BUILDS),$(eval $(call build_rules,$(b))))

test: bootstrap
	$(MAKE) --no-print-directory -k test-native test-i686 test-win32 test-fuzz

# The fuzz targets (clang, build/fuzz): a bounded run of each as part of `make test`, longer runs
# with `make fuzz` (FUZZ_SECONDS per target).
FUZZ_TEST_SECONDS ?= 45
FUZZ_SECONDS ?= 900
test-fuzz: bootstrap
	scripts/run-fuzz $(FUZZ_TEST_SECONDS)

fuzz: bootstrap
	scripts/run-fuzz $(FUZZ_SECONDS)

run: bootstrap
	cmake --preset release >/dev/null
	cmake --build --preset release --target ekedit
	build/release/tools/ekedit/ekedit

bench: bootstrap
	cmake --preset release >/dev/null
	cmake --build --preset release
	scripts/run-bench

clean:
	rm -rf build

PREFIX ?= /usr/local
install: bootstrap
	cmake --preset release >/dev/null
	cmake --build --preset release --target ekernel ekernel_static
	cmake --install build/release --prefix $(PREFIX)
