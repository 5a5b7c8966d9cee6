# The two commands of the README, and what they stand on.
#   make demo   builds everything and shows the plug-in at work
#   make test   builds every tree and runs every test
# Each tree is a CMake preset of the same name (CMakePresets.json).
trees := native release win32 fuzz
.PHONY: demo test deps bench clean $(trees)

deps:
	@bash scripts/install-deps.sh

$(trees): deps
	cmake --preset $@
	cmake --build --preset $@

test: $(trees)
	for tree in $(trees); do ctest --preset $$tree || exit 1; done

demo: release win32
	bash scripts/demo.sh

bench: release win32
	bash scripts/bench.sh

clean:
	rm -rf build demo
