# The two commands: `make run` and `make test`. Both install what is missing first.
BUILD   ?= build
UI_DIST := $(CURDIR)/ui/dist
NINJA   := ninja -C $(BUILD)

.PHONY: all deps ui build run test test-core test-ui test-desktop test-backend bench check-sanitizers commands install package release-tarball clean lint

all: build

deps:
	@scripts/install-deps.sh

ui: deps
	cd ui && npm run build

build: ui
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja -DTALLOWIN_UI_DIST=$(UI_DIST)
	$(NINJA)

run: deps
	@scripts/run.sh $(BUILD)

test: build
	@scripts/test.sh $(BUILD)

bench: build
	@scripts/bench.sh $(BUILD)

# One style for the whole tree: Prettier's check and ESLint for the
# interface, the stand-in and the scripts, then clang-format
# (.clang-format) for the C++. `npm run format` applies both formatters.
lint: deps
	npm run --silent lint

# The C++ unit and host tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of their own; run before submitting.
check-sanitizers: ui
	@scripts/check-sanitizers.sh

# Installs the program, its menu entry, icons and metadata under PREFIX
# (/usr/local unless given), staged under DESTDIR when that is set.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package for /usr, in $(BUILD)/package/.
package: build
	cd $(BUILD) && cpack -G DEB

# The per-user release: a tarball that updates itself, in $(BUILD)/package/.
release-tarball: build
	scripts/release-tarball.sh $(BUILD)

# Writes ui/src/desktop/commands.ts again from the command table, after a
# command or its arguments changed.
commands: build
	node scripts/generate-commands.mjs $(BUILD)/app/tallowin-host

clean:
	rm -rf $(BUILD) build-sanitize ui/dist
