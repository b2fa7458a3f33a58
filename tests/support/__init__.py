"""What the Python tests share beyond fixtures: where the shared data sets are, the module's fatal
exception type, the engine's worked examples. The benchmarks use the data locations too."""
