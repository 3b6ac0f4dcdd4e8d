-- A chart per saved report, and pinning to the dashboard.

ALTER TABLE saved_reports ADD COLUMN chart_type TEXT NOT NULL DEFAULT 'none' CHECK (chart_type IN ('none', 'bar', 'line'));
ALTER TABLE saved_reports ADD COLUMN pinned_dashboard INTEGER NOT NULL DEFAULT 0 CHECK (pinned_dashboard IN (0, 1));
CREATE INDEX IF NOT EXISTS idx_saved_reports_pinned ON saved_reports (company_id, pinned_dashboard) WHERE pinned_dashboard = 1;
