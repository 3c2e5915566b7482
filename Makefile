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
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libbrotli-dev libsecret-1-dev \
  libgtest-dev libgmock-dev \
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools webkit2gtk-driver xdotool imagemagick

.PHONY: all bootstrap deps npm page certs native run test test-native test-page test-e2e bench clean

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

# A compiler cache where the machine has one, shared by every checkout of the tree.
CCACHE := $(shell command -v ccache 2>/dev/null)
LAUNCHER := $(if $(CCACHE),"-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_BASEDIR=$(CURDIR);CCACHE_NOHASHDIR=1;$(CCACHE)" "-DCMAKE_C_COMPILER_LAUNCHER=env;CCACHE_BASEDIR=$(CURDIR);CCACHE_NOHASHDIR=1;$(CCACHE)")

native: deps page certs
	cmake -S $(NATIVE) -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANTA_PROFILE=$(PROFILE) $(LAUNCHER) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: native
	bash dev/run.sh $(BUILD)

test: native
	$(MAKE) --no-print-directory test-native test-page test-e2e

test-native:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

test-page: npm
	npx vitest run --root apps/client
	npx vitest run --root dev/cloud

test-e2e:
	bash apps/client/e2e/run.sh $(BUILD)

bench: native
	bash bench/run.sh $(BUILD)

clean:
	rm -rf build $(DIST)
