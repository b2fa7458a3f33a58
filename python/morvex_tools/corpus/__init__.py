"""Runs over one text or a corpus: the plan, the runners (this process, local worker
processes, a Dask cluster), the tasks and their parts, output names, the summary and
the progress bar."""
