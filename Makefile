# Front door: `make test` builds the three builds and runs every test of each.
BUILDS := native i686 win32

.PHONY: install all test bootstrap build $(addprefix build-,$(BUILDS)) $(addprefix test-,$(BUILDS)) run bench clean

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
	$(MAKE) --no-print-directory -k test-native test-i686 test-win32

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
