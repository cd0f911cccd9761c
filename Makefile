# make test      install what is missing, build (the benchmarks too, compiled but not run), run
#                every test
# make run       install what is missing, build, start kestro
# make bench     build and run the benchmarks
# make sanitize  build apart (build/asan) with AddressSanitizer, LeakSanitizer and
#                UndefinedBehaviorSanitizer, and run every test there
# make tsan      build apart (build/tsan) with ThreadSanitizer, and run the tests there (all but
#                the locale reruns)

# Every Debian package the build, the tests and the program need. One list; `deps` installs only
# what is missing and says nothing when all are present.
#   openssl        test certificates for the fake TLS server, made by the build
#   dbus, gnome-keyring   a real Secret Service for the secret-store test (dbus-run-session)
#   libgl-dev      Qt6Gui's CMake package asks for OpenGL headers
#   libmpg123-dev  decoding the text-to-speech service's MP3 audio
#   libespeak-ng-dev, espeak-ng   the system voice; espeak-ng also speaks the tests' MP3s
#   libpulse-dev   audio output streams, and the default output device's volume and mute
#   pulseaudio, pulseaudio-utils, lame   audio tests: a private sound server with a null sink
#                  (started and set up with pactl before the tests), and MP3s made by the build
#   evolution-data-server, libecal2.0-dev, libedataserver1.2-dev   calendars and reminders (and
#                  the real calendar test, which D-Bus activation starts on a private bus)
#   git            get_repo_last_commit runs it, and its test makes real repositories
#   xdg-utils, libglib2.0-bin, file   xdg-open opens addresses and files (a file's type from `file`
#                  where no desktop names it), gio launches applications
#   xvfb, openbox, x11-utils   a private X desktop (server, window manager, xprop) for the panel tests
#   libxcb1-dev    window-manager hints on Kestro's own windows (all desktops)
#   nodejs         the real MCP servers and the conformance runner the MCP tests run (npm ships
#                  with it; without npm those tests skip with the reason)
#   libx11-dev, libxtst-dev   the X11 pointer, XTest motion and XRecord input monitors
#   qt6-qpa-plugins   Qt's xcb plugin, for the guides' tests on the private X desktop
#   qt6-svg-dev    the brand mark's stand-in symbol is an SVG
#   libpocketsphinx-dev, libsphinxbase-dev, pocketsphinx-en-us   offline recognition of spoken
#                  commands with Debian's en-us model
#   pocketsphinx   the stock recogniser that the speech test and benchmark hold ours against
#   libwebrtc-audio-processing-dev   echo cancellation of the microphone against Kestro's own voice
#   libspeexdsp-dev   the live voice conversation's microphone, resampled to the wire's 24 kHz,
#                  and the recogniser's audio, resampled to the decoder's 16 kHz
#   flite          the recognition tests' speech ("slt" voice: the en-us model reads it, not espeak-ng)
#   libatspi2.0-dev, at-spi2-core   reading other applications over AT-SPI, and the bus for its test
#   chromium       the browser bridge's test against a real DevTools endpoint (headless)
#   libxfixes-dev  the cursor's picture in screen captures
#   libebook1.2-dev   contacts from Evolution Data Server's address books (and their real test)
#   locales-all    a comma-decimal locale (de_DE.UTF-8) for the test runs that check numbers
#                  written for a model, a file or a wire stay locale-independent
#   bubblewrap     the sandbox of workspace commands, the coding agent and document scripts (and
#                  their real tests)
#   slirp4netns    the sandbox's way out to the network, in a network namespace of its own that
#                  cannot reach this computer's loopback services or the X server's abstract socket
#                  (itself in a sandbox of its own, with a system call filter)
#   pandoc         HTML to .docx and .rtf for create_document
#   libreoffice-writer-nogui, libreoffice-calc-nogui, libreoffice-impress-nogui   .doc files, reading
#                  .doc and .rtf, and the real test that opens every written deck, workbook and Word file
#   poppler-utils  pdftotext, for the PDF writer's test
#   python3-docx, python3-openpyxl, python3-pypdf   the libraries of document scripts and of the
#                  reader's extractors (nothing is downloaded at run time)
#   trayer         the tray host the whole-program test docks Kestro's icon in
#   fonts-inter-variable   the display's typeface
#   libxcb-shape0-dev      the notch panel's input shape (X Shape extension)
#   desktop-file-utils     the check of the launch-at-login entry (desktop-file-validate)
#   mpv, mpv-mpris   a real media player on the session bus for the music actions' test
#   libxext-dev libxss-dev   the user's idle time and whether the display sleeps: X11's DPMS and
#                            MIT screen saver
#   libpoppler-cpp-dev   the text of PDFs (the smart reader's and the document reader's)
#   qt6-pdf-dev    the reader panel shows PDFs and marks passages in them (QPdfDocument, QPdfView)
#   libtesseract-dev tesseract-ocr-eng   screen text read for the highlight boxes drawn over any window
#   libsecret-tools   secret-tool, with which the settings window's test reads the saved keys back
#   qt6-image-formats-plugins   WebP photos from the encyclopedia for the figures of live writing
#   xclip   another X client that owns and reads the clipboard in the clipboard's desktop test
#   zlib1g-dev   gzip and deflate answers decoded by the HTTP client a piece at a time (its bound
#                counts the decoded body), and the fake HTTP server's gzip answers
#   shared-mime-info   the desktop's MIME database, by which Open tells a document from a program
#                  (Qt reads it; Debian's Qt has no copy of its own)
#   libseccomp-dev   the system-call filter every sandboxed command runs under, which the sandbox's
#                  launcher builds and hands to bubblewrap
#   keyutils       keyctl, with which the sandbox's tests look for their canary key in the session
#                  keyring from inside
#   libwayland-dev   asking a Wayland compositor, at start, which of its protocols it offers
#   libwayland-bin, wayland-protocols, plasma-wayland-protocols   the compositor protocols Kestro
#                  speaks on a wlroots desktop, generated by wayland-scanner from their descriptions
#                  (ext-idle-notify from wayland-protocols, KDE's idle protocol from
#                  plasma-wayland-protocols; wlroots' own are kept in platform/linux/wayland_protocols)
#   libxkbcommon-dev   the virtual keyboard's keymap on a wlroots desktop, and the desktop's own
#                  keymap (which characters its layout types)
#   libpipewire-0.3-dev   pictures of the screen from a screen cast (mutter's own, or the portal's)
#   pipewire, wireplumber, xdg-desktop-portal, xdg-desktop-portal-wlr, grim   the Wayland tests'
#                  screen casts and screenshots: PipeWire and its session manager, which links a
#                  stream to its reader, and the portal, whose wlroots backend takes screenshots
#                  with grim
#   xdg-desktop-portal-gnome   the portal's GNOME backend, whose remote-desktop dialog a test
#                  answers on the private GNOME desktop
#   sway, xwayland, mutter   the private Wayland desktops of the tests: sway headless with XWayland
#                  and swaybar as the tray host, and GNOME's compositor headless, with no tray
#   time           GNU time, a wrapper whose options the MCP command guard's real-start test shows
#                  refused where they would write a file
#   xdg-desktop-portal   the real portal frontend that the desktop-shortcuts client's test speaks
#                  through, to a backend of the test's own
#   wtype, grim    keys typed through sway's virtual keyboard, and pictures of what sway shows, for
#                  the whole-program test on the Wayland desktop
#   qt6-wayland    Qt's Wayland plugin: that test's stand-in application is a Wayland-native window
#   foot           a Wayland-native terminal, in front while the newcomer's Wayland test asks
#                  Kestro to type into it
#   libcurl4-openssl-dev   the HTTP client's transport: libcurl's multi interface on Qt's event loop,
#                  with its limits on an answer's head, HTTP/2, proxies from the environment and
#                  no host look-up left running at exit
PACKAGES := build-essential cmake ninja-build ccache pkg-config \
	qt6-base-dev qt6-websockets-dev qcoro-qt6-dev \
	nlohmann-json3-dev libicu-dev libsqlite3-dev libsecret-1-dev \
	libgtest-dev libgmock-dev libbenchmark-dev \
	openssl dbus gnome-keyring libgl-dev \
	libmpg123-dev libespeak-ng-dev espeak-ng libpulse-dev \
	pulseaudio pulseaudio-utils lame \
	evolution-data-server libecal2.0-dev libedataserver1.2-dev git xdg-utils libglib2.0-bin file \
	xvfb openbox x11-utils libxcb1-dev nodejs \
	libx11-dev libxtst-dev qt6-qpa-plugins \
	qt6-svg-dev \
	libatspi2.0-dev at-spi2-core chromium libxfixes-dev libebook1.2-dev \
	libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us libwebrtc-audio-processing-dev \
	libspeexdsp-dev flite locales-all bubblewrap slirp4netns \
	trayer fonts-inter-variable libxcb-shape0-dev desktop-file-utils mpv mpv-mpris \
	libxext-dev libxss-dev \
	libpoppler-cpp-dev qt6-pdf-dev \
	libtesseract-dev tesseract-ocr-eng libsecret-tools pocketsphinx \
	pandoc libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui \
	poppler-utils python3-docx python3-openpyxl python3-pypdf qt6-image-formats-plugins xclip \
	zlib1g-dev shared-mime-info libseccomp-dev keyutils libcurl4-openssl-dev \
	libwayland-dev sway xwayland mutter time xdg-desktop-portal wtype grim qt6-wayland \
	libwayland-bin wayland-protocols plasma-wayland-protocols libxkbcommon-dev \
	libpipewire-0.3-dev pipewire wireplumber xdg-desktop-portal-wlr xdg-desktop-portal-gnome foot

# Only `make fuzz` needs these: libFuzzer and the sanitizers come with clang.
FUZZ_PACKAGES := clang libclang-rt-14-dev
FUZZ_SECONDS ?= 60

JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps configure build test run bench fuzz fuzz-check sanitize tsan clean

# One question to the package database for the whole list: a package it does not know, or knows
# but has not installed, is missing.
missing = $(shell dpkg-query -W -f='$${Package} $${Status}\n' $(1) 2>/dev/null | \
	awk '$$NF == "installed" && $$(NF-1) == "ok" { have[$$1] = 1 } END { n = split("$(strip $(1))", all, " "); \
	for (i = 1; i <= n; i++) if (!(all[i] in have)) printf "%s ", all[i] }')

deps:
	@missing="$(call missing,$(PACKAGES))"; \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -qq && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	fi

# A tree configured before the presets last changed is configured again, so that it builds what
# they now ask for.
configure: deps
	@[ build/dev/build.ninja -nt CMakePresets.json ] || { cmake --preset dev >/dev/null && touch build/dev/build.ninja; }

build: configure
	@cmake --build build/dev -j $(JOBS)

# The sandbox's tests fail here, instead of skipping, where it cannot start.
test: build
	@cd build/dev && KESTRO_REQUIRE_SANDBOX=1 ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory fuzz-check

# Only the program and what it links: the test programs are not needed to run it.
run: configure
	@cmake --build build/dev -j $(JOBS) --target kestro
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then export QT_QPA_PLATFORM=offscreen; fi; \
	exec ./build/dev/app/shell/kestro

bench: deps
	@[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
	@cmake --build build/release -j $(JOBS)
	@for b in build/release/bench/*_bench; do echo "== $$b"; $$b; done

# Each libFuzzer program under fuzz/ runs for FUZZ_SECONDS on its seeds; what it finds is kept in
# build/fuzz/corpus and, when it breaks something, the input is written to build/fuzz/.
fuzz: deps
	@missing="$(call missing,$(FUZZ_PACKAGES))"; \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -qq && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	fi
	@[ -f build/fuzz/build.ninja ] || cmake --preset fuzz >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target fuzz_all
	@cmake/run_fuzz.sh $(FUZZ_SECONDS) 1

# `make test` ends with every fuzz target for FUZZ_CHECK_SECONDS, several at once, where clang and
# its libFuzzer runtime are installed (they are not installed for it): a reader that a short
# fuzzing run breaks fails the test run.
FUZZ_CHECK_SECONDS ?= 5
fuzz-check:
	@if [ -z "$(call missing,$(FUZZ_PACKAGES))" ] && command -v clang++ >/dev/null; then \
		{ [ -f build/fuzz/build.ninja ] || cmake --preset fuzz >/dev/null; } && \
		cmake --build build/fuzz -j $(JOBS) --target fuzz_all && \
		cmake/run_fuzz.sh $(FUZZ_CHECK_SECONDS) $(JOBS); \
	else echo "Fuzz check skipped: clang and libclang-rt-14-dev are not installed"; fi

# The sanitized trees are heavy to build and slow to run: they use SANITIZE_JOBS cores. A report
# fails its test. Suppressions (cmake/sanitizers/) name only what system libraries do.
SANITIZE_JOBS ?= 4
SANITIZERS := $(CURDIR)/cmake/sanitizers
# intercept_tls_get_addr=0: g++ 12's leak check misreads, on this glibc, the thread-local blocks
# of libraries loaded at run time and crashes on them; this leaves them unscanned.
ASAN_ENV := ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:intercept_tls_get_addr=0 \
	LSAN_OPTIONS=suppressions=$(SANITIZERS)/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TSAN_ENV := TSAN_OPTIONS=suppressions=$(SANITIZERS)/tsan.supp:second_deadlock_stack=1:history_size=4
# Every CTest entry but the locale reruns (the same code again). What ThreadSanitizer cannot see
# of Qt and the system libraries (their futex locks, Qt's threads) is shown to it or named, with
# the reason, in cmake/sanitizers/.
TSAN_SKIP := comma_locale

sanitize: deps
	@[ -f build/asan/build.ninja ] || cmake --preset asan >/dev/null
	@cmake --build build/asan -j $(SANITIZE_JOBS)
	@cd build/asan && $(ASAN_ENV) ctest --output-on-failure -j $(SANITIZE_JOBS)

tsan: deps
	@[ -f build/tsan/build.ninja ] || cmake --preset tsan >/dev/null
	@cmake --build build/tsan -j $(SANITIZE_JOBS)
	@cd build/tsan && $(TSAN_ENV) ctest --output-on-failure -j $(SANITIZE_JOBS) -E '$(TSAN_SKIP)'

clean:
	rm -rf build
