// Intentionally empty: a library target whose folder has no code yet.
