"""The files of a run: where each name leads, the targets and the transaction that
commits them, the standard streams, the inputs and the signals that stop a run."""
