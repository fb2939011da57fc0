// Replaced by the first real implementation file.
