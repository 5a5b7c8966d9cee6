# The two commands of the README, and what they stand on.
#   make demo   builds everything and shows the plug-in at work
#   make test   builds every tree and runs every test
.PHONY: demo test deps native release win32 fuzz bench clean

deps:
	@bash scripts/install-deps.sh

native: deps
	cmake --preset native
	cmake --build --preset native

release: deps
	cmake --preset release
	cmake --build --preset release

win32: deps
	cmake --preset win32
	cmake --build --preset win32

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz

test: native release win32 fuzz
	ctest --preset native
	ctest --preset release
	ctest --preset win32
	ctest --preset fuzz

demo: release win32
	bash scripts/demo.sh

bench: release win32
	bash scripts/bench.sh

clean:
	rm -rf build demo
