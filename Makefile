# One entry point for a fresh Debian 12 machine: `make run` and `make test`.
export npm_config_update_notifier := false
export npm_config_fund := false
PROFILE ?= development
BUILD   ?= build/$(PROFILE)
JOBS    ?= $(shell nproc)
NATIVE  := apps/client/native
DIST    := apps/client/dist
STAMP   := build/.stamps

DEBIAN_PACKAGES := \
  build-essential cmake ninja-build pkg-config ca-certificates openssl \
  libgtk-3-dev libwebkit2gtk-4.1-dev libboost1.81-dev libboost-filesystem1.81-dev \
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libsimdjson-dev libbrotli-dev libsecret-1-dev \
  libgtest-dev libgmock-dev clang libclang-rt-14-dev lld \
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools webkit2gtk-driver xdotool imagemagick xdg-utils \
  dpkg-dev lintian librsvg2-bin desktop-file-utils appstream openbox x11-utils at-spi2-core gir1.2-atspi-2.0 gir1.2-gtk-3.0 python3-gi \
  libxcb1-dev libxcb-composite0-dev libxcb-shm0-dev libxcb-xtest0-dev libxcb-randr0-dev libxcb-shape0-dev \
  libxkbcommon-dev libpixman-1-dev libpng-dev libatspi2.0-dev libdbus-1-dev xterm gtk-3-examples xcompmgr libgtk-3-bin

.PHONY: all bootstrap deps npm page certs native client run release package test-package test test-native test-page test-e2e bench clean \
        test-sanitizers test-asan test-tsan fuzz fuzz-smoke fuzz-build

all: native

bootstrap: deps npm

# Installs only what is missing, so a prepared machine does nothing here.
deps: $(STAMP)/deps
$(STAMP)/deps: Makefile
	@missing=$$(for p in $(DEBIAN_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; done); \
	command -v node >/dev/null || missing="$$missing nodejs npm"; \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi
	@mkdir -p $(STAMP) && touch $@

npm: node_modules/.package-lock.json
node_modules/.package-lock.json: package.json package-lock.json
	npm ci --no-audit --no-fund
	@touch $@

page: npm
	PROFILE=$(PROFILE) npx vite build apps/client --logLevel warn

# The development profile trusts a test root made on this machine; a release trusts none.
certs: dev/certs/test-root.pem
dev/certs/test-root.pem:
	bash dev/make-certs.sh dev/certs

# A compiler cache where the machine has one, shared by every checkout of the tree. It caches the
# files compiled with the precompiled headers only when told that their macros and time stamps
# may be taken as they are.
CCACHE := $(shell command -v ccache 2>/dev/null)
CCACHE_ENV := CCACHE_BASEDIR=$(CURDIR);CCACHE_NOHASHDIR=1;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
LAUNCHER := $(if $(CCACHE),"-DCMAKE_CXX_COMPILER_LAUNCHER=env;$(CCACHE_ENV);$(CCACHE)" "-DCMAKE_C_COMPILER_LAUNCHER=env;$(CCACHE_ENV);$(CCACHE)")

CONFIGURE := cmake -S $(NATIVE) -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANTA_PROFILE=$(PROFILE) $(LAUNCHER) >/dev/null

native: deps page certs
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

# Only what `make run` starts: the client and the helper beside it.
client: deps page certs
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target corvanta ternix-computer-use-bridge

run: client
	bash dev/run.sh $(BUILD)

# The release profile, built for the package: its own page build, Debian's optimisation and
# hardening flags (without debugging information), no tests, and only what the package ships.
RELEASE := build/release
release: deps npm
	PROFILE=release npx vite build apps/client --logLevel warn --outDir $(CURDIR)/$(RELEASE)/page --emptyOutDir
	cmake -S $(NATIVE) -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG -DCORVANTA_PROFILE=release \
	  -DBUILD_TESTING=OFF -DCORVANTA_PACKAGE=ON -DCORVANTA_PAGE_DIR=$(CURDIR)/$(RELEASE)/page \
	  "-DCMAKE_CXX_FLAGS=$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS | sed -E 's/(^| )-g( |$$)/ /') $$(dpkg-buildflags --get CPPFLAGS)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)" \
	  "-DCMAKE_MODULE_LINKER_FLAGS=$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)" $(LAUNCHER) >/dev/null
	cmake --build $(RELEASE) -j $(JOBS) --target package_files

package: release
	bash packaging/build-deb.sh $(RELEASE) build/package

# Installs the package on this machine, checks the installed client and purges it (as root);
# runs on one machine take turns, as the package is installed for all of them.
test-package: package
	flock "$${TMPDIR:-/tmp}/corvanta-package.lock" bash packaging/test-package.sh build/package/*.deb

test: native
	$(MAKE) --no-print-directory test-native test-page test-e2e

test-native:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

test-page: npm
	npx vitest run --root apps/client
	npx vitest run --root dev/cloud

test-e2e:
	bash apps/client/e2e/run.sh $(BUILD)

# Sanitizer builds of the same sources, each in its own folder; .ci/run runs the fuzz smoke.
ASAN_BUILD := build/asan
TSAN_BUILD := build/tsan
FUZZ_BUILD := build/fuzz
SANITIZE_CONFIG := -G Ninja -DCMAKE_BUILD_TYPE= -DCORVANTA_PROFILE=$(PROFILE) $(LAUNCHER)
SUPPRESSIONS := $(CURDIR)/cmake/sanitizers
# Freed memory is held back 8 MiB deep, so the tests that bound resident memory measure our
# code and not the sanitizer's quarantine.
test-asan fuzz fuzz-smoke: export ASAN_OPTIONS := detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:quarantine_size_mb=8
test-asan fuzz fuzz-smoke: export UBSAN_OPTIONS := print_stacktrace=1:halt_on_error=1
test-asan fuzz fuzz-smoke: export LSAN_OPTIONS := suppressions=$(SUPPRESSIONS)/lsan.supp:print_suppressions=0
test-tsan: export TSAN_OPTIONS := suppressions=$(SUPPRESSIONS)/tsan.supp:halt_on_error=1:second_deadlock_stack=1
# The suites whose code runs on several threads at once, and the test programs that hold them.
TSAN_PROGRAMS := framework_unit_tests client_unit_tests
TSAN_TESTS := framework_runtime_notify_test framework_runtime_async_mutex_test framework_runtime_channel_test \
  framework_runtime_time_limit_test framework_runtime_shared_deadlines_test framework_runtime_spawn_blocking_test \
  framework_runtime_stop_test \
  client_companion_test client_transport_test client_transport_standin_test client_observations_test \
  client_agent_cursor_threads_test client_browser_bridge_server_test client_browser_bridge_pair_test \
  client_companion_faults_test client_browser_bridge_faults_test \
  client_relay_session_test client_session_events_test client_commands_test client_pairing_test client_disconnect_test \
  client_relay_faults_test
empty :=
TSAN_PATTERN := ^($(subst $(empty) $(empty),|,$(strip $(TSAN_TESTS))))$$
FUZZ_SECONDS ?= 60
SMOKE_SECONDS ?= 5

test-sanitizers: test-asan test-tsan fuzz-smoke

test-asan: page certs
	cmake -S $(NATIVE) -B $(ASAN_BUILD) $(SANITIZE_CONFIG) -DCORVANTA_SANITIZER=address >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-tsan: page certs
	cmake -S $(NATIVE) -B $(TSAN_BUILD) $(SANITIZE_CONFIG) -DCORVANTA_SANITIZER=thread >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_PROGRAMS)
	cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 -R '$(TSAN_PATTERN)'

fuzz-build: deps
	cmake -S fuzz -B $(FUZZ_BUILD) $(SANITIZE_CONFIG) -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Each target for FUZZ_SECONDS from its committed seeds; what it finds stays in build/fuzz/corpus.
fuzz: fuzz-build
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) grow

fuzz-smoke: fuzz-build
	bash fuzz/run.sh $(FUZZ_BUILD) $(SMOKE_SECONDS)

bench: native
	cmake --build $(BUILD) -j $(JOBS) --target benches
	bash bench/run.sh $(BUILD)

clean:
	rm -rf build $(DIST)
