# The GNU as / objdump oracle: `ctest -L asm_oracle`.
