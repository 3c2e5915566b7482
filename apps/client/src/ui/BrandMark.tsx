export function BrandMark({ compact = false }: { compact?: boolean }) {
  const size = compact ? 24 : 32;
  return (
    <span className="brand">
      <img src="/corvanta-mark.svg" width={size} height={size} alt="" aria-hidden="true" />
      {compact ? null : <span className="brand-name">Corvanta</span>}
    </span>
  );
}
