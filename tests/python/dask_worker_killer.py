"""Preloaded into the test's dask workers (dask worker --preload): while the file
"armed" lies in $KELVARIN_TEST_KILL_DIR, the first worker to start a task takes it
(renamed to "fired", which only one can do) and kills its own process at once, in the
middle of the task, as a machine that fails would. Its nanny starts a new one."""

import os
import signal

from distributed import WorkerPlugin


class KillOnce(WorkerPlugin):
    def transition(self, key, start, finish, **kwargs):
        directory = os.environ.get("KELVARIN_TEST_KILL_DIR")
        if finish != "executing" or not directory:
            return
        try:
            os.rename(os.path.join(directory, "armed"), os.path.join(directory, "fired"))
        except FileNotFoundError:
            return
        os.kill(os.getpid(), signal.SIGKILL)


async def dask_setup(worker):
    await worker.plugin_add(KillOnce(), name="kelvarin-test-kill-once")
