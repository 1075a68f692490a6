// Replaced by the workflow handlers.
