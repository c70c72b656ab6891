"""What the tests share: helpers for cameras, files, markers, records, signatures and threads, the
native probes built beside the module, and what a sanitized run changes. Test files import from
here and never from one another."""
